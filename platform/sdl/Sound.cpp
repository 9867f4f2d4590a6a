// Sounds over SDL_mixer, one mixer channel per playing handle.
//
// The playback position is kept by our own clock (start time plus the offset reached
// before the last stop), so rewind and resume behave the same whether or not an audio
// device is open. Without a device a sound is a handle with a position and no length:
// every call still works and records its event, and nothing is heard.
//
// Ogg Vorbis files (the music) are decoded on a thread of their own, so a scene that
// loads its music starts without waiting seconds of audio: the sound's clock runs from
// the play call as usual, and the channel starts at the reached position when the samples
// are ready. Whatever needs the length (the position of a sound playing, a stop, a
// query) waits for the decoding of that sound.
//
// The device opens on a thread of its own too (loading SDL_mixer, see MixerCalls.h), and
// only once the game's first picture is out (StartSoundDevice): loading the library and
// its fourteen dependencies beside the first frame would slow that frame down on a small
// machine. Music decoding waits for the device instead, and the calls that need the
// device start its opening at once and wait for it when they come to use it.
#include "platform/Sound.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/host/AssetPath.h"
#include "platform/EventLog.h"
#include "platform/sdl/Internal.h"
#include "platform/sdl/MixerCalls.h"

namespace {

constexpr int kFrequency = 44100;
constexpr int kChannelsToStart = 32;

struct SoundData {
  std::string File;        // as the game named it, for the trace
  Mix_Chunk* Chunk = nullptr;
  // Valid until the samples are taken into Chunk.
  std::future<Mix_Chunk*> Decoding;
  Uint64 LengthMs = 0;     // 0 when unknown (no audio device, or not decodable)
  int Channel = -1;        // the mixer channel last started for this sound
  // A resumed sound plays from a copy of its samples that starts at the resume point.
  std::vector<Uint8> ResumeSamples;
  Mix_Chunk* ResumeChunk = nullptr;
  bool Playing = false;
  bool Looping = false;
  Uint64 StartedAt = 0;    // SDL_GetTicks64 when playback last started or resumed
  Uint64 OffsetMs = 0;     // position reached before that start
  int Volume = 255;
};

// What opening the device found out.
struct DeviceSpec {
  bool Open = false;
  int Format = AUDIO_S16SYS;
  int Channels = 2;
  int Frequency = kFrequency;
};

struct Mixer {
  bool Open = false;
  const MixerCalls* Calls = nullptr;
  int Format = AUDIO_S16SYS;
  int Channels = 2;
  int Frequency = kFrequency;
  std::map<int, SoundData> Sounds;
  std::vector<int> ChannelOwner;  // sound handle that last started each channel
  int NextHandle = 0;
  // Valid from OpenSoundDevice until something needs the outcome (SettleDevice); the
  // outcome is set by the opening, which StartSoundDevice begins. Declared after Sounds:
  // at exit an outcome never set is broken before the decodings waiting for it are
  // joined, and they end instead of waiting for ever.
  std::promise<DeviceSpec> Outcome;
  std::shared_future<DeviceSpec> Opening;
  bool OpeningStarted = false;
  // SDL's audio was started for the opening, and is stopped again if the device fails.
  bool AudioStarted = false;
  // The thread of the opening; after Outcome, which it sets, so that it ends first.
  std::future<void> Opener;
};

Mixer& TheMixer() {
  static Mixer mixer;
  return mixer;
}

// Waits for the device's opening, starting it if it has not started; whether the device
// is open.
bool SettleDevice() {
  Mixer& mixer = TheMixer();
  if (mixer.Opening.valid()) {
    StartSoundDevice();
    const DeviceSpec spec = mixer.Opening.get();
    if (mixer.Opener.valid()) mixer.Opener.get();
    mixer.Opening = {};
    mixer.Open = spec.Open;
    mixer.Format = spec.Format;
    mixer.Channels = spec.Channels;
    mixer.Frequency = spec.Frequency;
    if (spec.Open) {
      mixer.Calls = LoadMixerCalls();
      mixer.ChannelOwner.assign(kChannelsToStart, -1);
    } else if (mixer.AudioStarted) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      mixer.AudioStarted = false;
    }
  }
  return mixer.Open;
}

// On the opening thread: the library, the device and its channels.
DeviceSpec OpenDevice() {
  DeviceSpec spec;
  const MixerCalls* calls = LoadMixerCalls();
  if (calls == nullptr || calls->OpenAudio(kFrequency, AUDIO_S16SYS, 2, 2048) != 0) {
    std::fprintf(stderr, "orvessa: no sound: %s\n", SDL_GetError());
    return spec;
  }
  calls->Init(MIX_INIT_OGG);
  Uint16 format = AUDIO_S16SYS;
  calls->QuerySpec(&spec.Frequency, &format, &spec.Channels);
  spec.Format = format;
  calls->AllocateChannels(kChannelsToStart);
  spec.Open = true;
  return spec;
}

SoundData* Find(int handle) {
  auto found = TheMixer().Sounds.find(handle);
  return found == TheMixer().Sounds.end() ? nullptr : &found->second;
}

Uint64 ChunkLengthMs(const Mix_Chunk* chunk) {
  const Mixer& mixer = TheMixer();
  const Uint64 bytesPerFrame = (SDL_AUDIO_BITSIZE(mixer.Format) / 8) * mixer.Channels;
  if (bytesPerFrame == 0 || mixer.Frequency <= 0) return 0;
  return chunk->alen / bytesPerFrame * 1000 / static_cast<Uint64>(mixer.Frequency);
}

// Takes the decoded samples, waiting for them if need be. A file that did not decode
// stays silent.
void FinishDecoding(SoundData& sound) {
  if (!sound.Decoding.valid()) return;
  // The decoding waits for the device.
  StartSoundDevice();
  sound.Chunk = sound.Decoding.get();
  // The length counts frames of the device's format.
  SettleDevice();
  sound.LengthMs = sound.Chunk != nullptr ? ChunkLengthMs(sound.Chunk) : 0;
}

bool IsOggVorbis(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::array<char, 4> magic{};
  const bool read = SDL_RWread(file, magic.data(), magic.size(), 1) == 1;
  SDL_RWclose(file);
  return read && std::memcmp(magic.data(), "OggS", magic.size()) == 0;
}

// Brings Playing and OffsetMs up to date: a sound played once ends at its length.
Uint64 Position(SoundData& sound) {
  if (!sound.Playing) return sound.OffsetMs;
  FinishDecoding(sound);
  const Uint64 position = sound.OffsetMs + (SDL_GetTicks64() - sound.StartedAt);
  if (sound.LengthMs == 0) return position;
  if (sound.Looping) return position % sound.LengthMs;
  if (position >= sound.LengthMs) {
    sound.Playing = false;
    sound.OffsetMs = 0;
    return 0;
  }
  return position;
}

bool OwnsChannel(int handle, const SoundData& sound) {
  const Mixer& mixer = TheMixer();
  return sound.Channel >= 0 && sound.Channel < static_cast<int>(mixer.ChannelOwner.size()) &&
         mixer.ChannelOwner[sound.Channel] == handle;
}

int MixerVolume(int volume) { return volume * MIX_MAX_VOLUME / 255; }

int PlayOnFreeChannel(Mix_Chunk* chunk, int loops) {
  const MixerCalls& mix = *TheMixer().Calls;
  int channel = mix.PlayChannel(-1, chunk, loops);
  if (channel < 0) {
    // Every channel is busy or paused: make room instead of staying silent.
    mix.AllocateChannels(mix.AllocateChannels(-1) * 2);
    channel = mix.PlayChannel(-1, chunk, loops);
  }
  return channel;
}

void HaltAndForgetResume(int handle, SoundData& sound) {
  if (OwnsChannel(handle, sound)) {
    TheMixer().Calls->HaltChannel(sound.Channel);
    TheMixer().ChannelOwner[sound.Channel] = -1;
  }
  sound.Channel = -1;
  // Only after the halt: the mixer may have been reading these samples.
  if (sound.ResumeChunk != nullptr) TheMixer().Calls->FreeChunk(sound.ResumeChunk);
  sound.ResumeChunk = nullptr;
  sound.ResumeSamples.clear();
}

// Starts the sound on a free channel at offsetMs. Leaves Channel at -1 when nothing can
// be heard, or not yet (still decoding).
void StartChannel(int handle, SoundData& sound, Uint64 offsetMs) {
  Mixer& mixer = TheMixer();
  HaltAndForgetResume(handle, sound);
  if (sound.Chunk == nullptr || sound.Decoding.valid() || !SettleDevice()) return;

  Mix_Chunk* chunk = sound.Chunk;
  const Uint64 bytesPerFrame = (SDL_AUDIO_BITSIZE(mixer.Format) / 8) * mixer.Channels;
  const Uint64 skip = offsetMs * static_cast<Uint64>(mixer.Frequency) / 1000 * bytesPerFrame;
  if (skip > 0 && skip < chunk->alen) {
    // Resuming where it stopped. Played once, the rest of the samples is enough; looped,
    // the samples rotated to start at the offset loop exactly like the whole sound.
    const Uint8* samples = chunk->abuf;
    if (sound.Looping) {
      sound.ResumeSamples.assign(samples + skip, samples + chunk->alen);
      sound.ResumeSamples.insert(sound.ResumeSamples.end(), samples, samples + skip);
    } else {
      sound.ResumeSamples.assign(samples + skip, samples + chunk->alen);
    }
    sound.ResumeChunk = mixer.Calls->QuickLoad_RAW(sound.ResumeSamples.data(),
                                                   static_cast<Uint32>(sound.ResumeSamples.size()));
    if (sound.ResumeChunk != nullptr) chunk = sound.ResumeChunk;
  }
  const int channel = PlayOnFreeChannel(chunk, sound.Looping ? -1 : 0);
  if (channel < 0) return;
  if (mixer.ChannelOwner.size() <= static_cast<size_t>(channel)) {
    mixer.ChannelOwner.resize(channel + 1, -1);
  }
  mixer.ChannelOwner[channel] = handle;
  sound.Channel = channel;
  mixer.Calls->Volume(channel, MixerVolume(sound.Volume));
}

void RecordSoundEvent(const char* type, const SoundData& sound) {
  RecordEvent({{"type", type}, {"file", sound.File}});
}

}  // namespace

// --- Platform hooks ------------------------------------------------------------------

void OpenSoundDevice() {
  Mixer& mixer = TheMixer();
  if (mixer.Open || mixer.Opening.valid()) return;
  mixer.Outcome = std::promise<DeviceSpec>();
  mixer.Opening = mixer.Outcome.get_future().share();
  mixer.OpeningStarted = false;
}

void StartSoundDevice() {
  Mixer& mixer = TheMixer();
  if (!mixer.Opening.valid() || mixer.OpeningStarted) return;
  mixer.OpeningStarted = true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "orvessa: no sound: %s\n", SDL_GetError());
    mixer.Outcome.set_value(DeviceSpec{});
    return;
  }
  mixer.AudioStarted = true;
  // At the normal priority: the mixer's playing thread, started from this one, takes its
  // priority from it where it may not set its own.
  mixer.Opener = std::async(std::launch::async, [&outcome = mixer.Outcome] { outcome.set_value(OpenDevice()); });
}

void PollSoundLoads() {
  for (auto& [handle, sound] : TheMixer().Sounds) {
    if (!sound.Decoding.valid() || sound.Decoding.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      continue;
    }
    FinishDecoding(sound);
    const Uint64 position = Position(sound);
    if (sound.Playing) StartChannel(handle, sound, position);
  }
}

void ReleaseAllSounds() {
  Mixer& mixer = TheMixer();
  if (SettleDevice()) mixer.Calls->HaltChannel(-1);
  for (auto& [handle, sound] : mixer.Sounds) {
    FinishDecoding(sound);
    if (sound.ResumeChunk != nullptr) mixer.Calls->FreeChunk(sound.ResumeChunk);
    if (sound.Chunk != nullptr) mixer.Calls->FreeChunk(sound.Chunk);
  }
  mixer.Sounds.clear();
  mixer.ChannelOwner.assign(mixer.ChannelOwner.size(), -1);
}

void CloseSoundDevice() {
  Mixer& mixer = TheMixer();
  // A device never started is not opened only to be closed.
  if (mixer.Opening.valid() && !mixer.OpeningStarted) {
    mixer.OpeningStarted = true;
    mixer.Outcome.set_value(DeviceSpec{});
  }
  ReleaseAllSounds();
  if (!mixer.Open) return;
  mixer.Calls->CloseAudio();
  mixer.Calls->Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  mixer.AudioStarted = false;
  mixer.Open = false;
  mixer.ChannelOwner.clear();
}

// --- Public interface ----------------------------------------------------------------

int LoadSoundMem(const char* path, int, int) {
  if (path == nullptr || *path == '\0') return -1;
  const std::string resolved = ResolveAssetPath(path);
  SoundData sound;
  sound.File = path;
  Mixer& mixer = TheMixer();
  if ((mixer.Open || mixer.Opening.valid()) && IsOggVorbis(resolved)) {
    sound.Decoding = std::async(std::launch::async, [resolved, file = sound.File,
                                                      opening = mixer.Opening]() -> Mix_Chunk* {
      // Seconds of music are not worth a late frame: the frame loop and the pictures a
      // scene is loading come first, and the decoding takes what they leave.
      SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
      // Without a device there is nothing to decode for, as with a device that never opened.
      if (opening.valid() && !opening.get().Open) return nullptr;
      Mix_Chunk* chunk = LoadMixerCalls()->LoadWAV_RW(SDL_RWFromFile(resolved.c_str(), "rb"), 1);
      // SDL keeps its error per thread: this one knows why.
      if (chunk == nullptr) std::fprintf(stderr, "orvessa: cannot decode the sound %s: %s\n", file.c_str(), SDL_GetError());
      return chunk;
    });
  } else if (SettleDevice()) {
    sound.Chunk = mixer.Calls->LoadWAV_RW(SDL_RWFromFile(resolved.c_str(), "rb"), 1);
    if (sound.Chunk == nullptr) return -1;
    sound.LengthMs = ChunkLengthMs(sound.Chunk);
  } else {
    // Without a device nothing can be decoded; the handle still stands for the file.
    SDL_RWops* file = SDL_RWFromFile(resolved.c_str(), "rb");
    if (file == nullptr) return -1;
    SDL_RWclose(file);
  }
  const int handle = TheMixer().NextHandle++;
  TheMixer().Sounds.emplace(handle, std::move(sound));
  return handle;
}

int PlaySoundMem(int handle, int playType, int topPositionFlag) {
  SoundData* sound = Find(handle);
  if (sound == nullptr) return -1;
  const bool loop = playType == DX_PLAYTYPE_LOOP;
  const bool rewind = topPositionFlag != 0;
  RecordEvent({{"type", "sound_play"}, {"file", sound->File}, {"loop", loop}, {"rewind", rewind}});

  // A loop goes on until stopped; it needs no length to know that it is playing.
  if (sound->Playing && sound->Looping && !rewind) return 0;
  const Uint64 position = Position(*sound);
  if (sound->Playing && !rewind) return 0;
  sound->Looping = loop;
  sound->OffsetMs = rewind ? 0 : position;
  sound->StartedAt = SDL_GetTicks64();
  sound->Playing = true;
  StartChannel(handle, *sound, sound->OffsetMs);
  return 0;
}

int StopSoundMem(int handle) {
  SoundData* sound = Find(handle);
  if (sound == nullptr) return -1;
  RecordSoundEvent("sound_stop", *sound);
  sound->OffsetMs = Position(*sound);
  sound->Playing = false;
  HaltAndForgetResume(handle, *sound);
  return 0;
}

int CheckSoundMem(int handle) {
  SoundData* sound = Find(handle);
  if (sound == nullptr) return -1;
  Position(*sound);
  return sound->Playing ? 1 : 0;
}

int ChangeVolumeSoundMem(int volume, int handle) {
  SoundData* sound = Find(handle);
  if (sound == nullptr) return -1;
  volume = std::clamp(volume, 0, 255);
  RecordEvent({{"type", "sound_volume"}, {"file", sound->File}, {"volume", volume}});
  sound->Volume = volume;
  if (OwnsChannel(handle, *sound)) TheMixer().Calls->Volume(sound->Channel, MixerVolume(volume));
  return 0;
}

int DeleteSoundMem(int handle) {
  SoundData* sound = Find(handle);
  if (sound == nullptr) return -1;
  HaltAndForgetResume(handle, *sound);
  FinishDecoding(*sound);
  if (sound->Chunk != nullptr) TheMixer().Calls->FreeChunk(sound->Chunk);
  TheMixer().Sounds.erase(handle);
  return 0;
}

int GetSoundCurrentTime(int handle) {
  SoundData* sound = Find(handle);
  if (sound == nullptr) return -1;
  return static_cast<int>(Position(*sound));
}
