#include "ui/TextBox.h"

// The build without online play has no text entry: the box stays empty and shows as such.
TextBox::TextBox() = default;
TextBox::~TextBox() = default;
void TextBox::Update() {}
void TextBox::TakeInputString() {}
