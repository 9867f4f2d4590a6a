// Sounds loaded fully into memory and played on the audio device.
#pragma once

constexpr int DX_PLAYTYPE_BACK = 1;  // once, returns at once
constexpr int DX_PLAYTYPE_LOOP = 3;  // looped, returns at once

// Loads WAV or Ogg Vorbis fully; an Ogg Vorbis file is decoded in the background and is
// heard from the position its clock has reached once it is ready. -1 if missing or not a
// sound file; an Ogg Vorbis file whose data does not decode gives a handle that stays
// silent. Does not block on Ogg Vorbis decoding.
int LoadSoundMem(const char* path, int bufferNum = 3, int unionHandle = -1);
// topPositionFlag 1 restarts from the beginning; 0 leaves a playing sound alone and
// resumes a stopped one where it stopped.
int PlaySoundMem(int handle, int playType, int topPositionFlag = 1);
// Stops (pauses) the sound; its position is kept for a later resume.
int StopSoundMem(int handle);
// 1 while playing, 0 when not, -1 bad handle.
int CheckSoundMem(int handle);
// volume 0..255.
int ChangeVolumeSoundMem(int volume, int handle);
int DeleteSoundMem(int handle);
// Playback position in milliseconds, -1 bad handle.
int GetSoundCurrentTime(int handle);
