// The platform settings the game starts with.
#pragma once

// Settings that must precede DxLib_Init.
void ApplyPreInitSettings();
// Settings that need the platform running: draw target, font, text-entry colours.
void ApplyPostInitSettings();
