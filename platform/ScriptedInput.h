// Input injected by the headless driver in place of real devices. Each call takes effect
// at the next ProcessMessage, as if the event had come from the window system.
#pragma once

void InjectMouseMove(int x, int y);
// button is a MOUSE_INPUT_* bit.
void InjectMouseButton(int button, bool down);
// Typed text for the active text entry, as one committed input-method result.
void InjectText(const char* utf8);
// The key goes down at the next ProcessMessage and up at the one after.
void InjectKeyPress(int keyCode);
// The window is closed: the next ProcessMessage returns -1.
void InjectQuit();
