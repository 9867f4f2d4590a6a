// The practice match against the computer: the lobby starts it, the frame loop runs the
// computer's game once per frame over the in-process link, and it ends when the game
// scene closes the link.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

// Opens the in-process link (LinkState becomes LinkHost) with a computer of the level
// (ComputerLevel) that plays timeLimit seconds. Its seed is drawn from GetRand, so a run
// with a fixed --seed replays the same computer. Replaces a practice already running.
void StartPractice(int level, int32_t timeLimit);
// One update of the computer's game while its link is open; once the link has been
// closed, the computer goes. Never blocks.
void ServicePractice();
// Adds "Computer" (the computer's game, ComputerGame::TraceFields) to a trace record
// while a practice runs.
void TracePractice(nlohmann::json& record);
