// The whole game-facing platform interface.
#pragma once

#include "platform/EventLog.h"
#include "platform/Files.h"
#include "platform/Graphics.h"
#include "platform/InputDevice.h"
#include "platform/Network.h"
#include "platform/Sound.h"
#include "platform/System.h"
#include "platform/Text.h"
