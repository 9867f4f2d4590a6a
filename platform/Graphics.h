// Images, off-screen surfaces and drawing onto the 640x480 logical screen.
//
// Handles are int, -1 on failure. A missing or unreadable file is not an error for the
// game: loading returns -1 and drawing -1 draws nothing. Coordinates are logical pixels;
// rectangles (left, top, right, bottom) exclude right and bottom.
#pragma once

constexpr int DX_SCREEN_BACK = -2;

constexpr int DX_BLENDMODE_NOBLEND = 0;
constexpr int DX_BLENDMODE_ALPHA = 1;
constexpr int DX_BLENDMODE_ADD = 2;
constexpr int DX_BLENDMODE_MUL = 4;

// Packs a colour as 0xRRGGBB.
unsigned int GetColor(int red, int green, int blue);

// Loads a PNG (alpha honoured as transparency) or any SDL_image format.
int LoadGraph(const char* path, int notUse3DFlag = 0);
// A start-up aid beside the drawing calls: before DxLib_Init, reads a plain PNG and starts
// decoding it on a thread of its own, so that the first LoadGraph of that file takes the
// picture instead of starting then, and the first scene's pictures decode while the window
// opens. Does nothing once the display is open or for a file it cannot use (LoadGraph
// reports that); a LoadGraph under another transparent colour decodes the file afresh.
void PrefetchGraph(const char* path);
// Cuts an image into count cells of w x h, row by row, xCount across and yCount down,
// writing count handles to out. Returns 0, or -1 with every out entry set to -1.
int LoadDivGraph(const char* path, int count, int xCount, int yCount, int w, int h, int* out,
                 int notUse3DFlag = 0);
// An off-screen surface that can be drawn into (SetDrawScreen) and drawn like an image.
// useAlpha 0: opaque, starts black.
int MakeScreen(int width, int height, int useAlpha = 0);
int DeleteGraph(int handle);
int GetGraphSize(int handle, int* width, int* height);

// DX_SCREEN_BACK or a MakeScreen handle. Resets the clip rectangle to the whole target.
int SetDrawScreen(int target);

// trans != 0 honours transparency; trans == 0 draws the image opaque.
int DrawGraph(int x, int y, int handle, int trans);
int DrawExtendGraph(int left, int top, int right, int bottom, int handle, int trans);
// Rotated by angle radians (clockwise) and scaled about the image centre placed at (cx, cy).
int DrawRotaGraph(int cx, int cy, double scale, double angle, int handle, int trans,
                  int turnFlag = 0);
// The source rectangle (srcX, srcY, srcW, srcH) of the image stretched to the destination.
int DrawRectExtendGraph(int left, int top, int right, int bottom, int srcX, int srcY, int srcW,
                        int srcH, int handle, int trans);
int DrawBox(int left, int top, int right, int bottom, unsigned int colour, int fill);

// mode DX_BLENDMODE_*, param 0..255: alpha for ALPHA, strength for ADD and MUL.
int SetDrawBlendMode(int mode, int param);
// Later draws are scaled per channel by value/255.
int SetDrawBright(int red, int green, int blue);
// Clips later draws to the rectangle.
int SetDrawArea(int left, int top, int right, int bottom);

// Reads one pixel of the current draw target as 0xRRGGBB, -1 outside it (tests, tools).
int GetDrawScreenPixel(int x, int y);
// Writes the current back buffer as a PNG file; 0 or -1.
int SaveDrawScreenPNG(const char* path);
