// Internal to the SDL platform: the rendered-text cache's lifetime.
#pragma once

// Destroys every cached string texture; before the renderer goes.
void ReleaseTextCache();
