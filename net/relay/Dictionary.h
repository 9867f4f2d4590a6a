// Relay Dictionary: byte keys to Object values (operation parameters, match event data).
#pragma once

#include "net/relay/ByteKeyMap.h"

class Dictionary : public ByteKeyMap {};
