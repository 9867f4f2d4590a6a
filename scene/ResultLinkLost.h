// Whether the match the game scene last played lost its link before the end, so that
// the opponent's count in ResultPeachNum is only the last one received. Written by the
// game scene, read by the result screen; false after a game without an opponent.
#pragma once

extern bool ResultLinkLost;
