// Relay Hashtable: byte keys to Object values (room properties travel in one).
#pragma once

#include "net/relay/ByteKeyMap.h"

class Hashtable : public ByteKeyMap {};
