// The arrangement: every note of the piece as a list of events on absolute
// times, plus the master-level automation used for the closing fades.
#pragma once

#include <vector>

// Instruments the voices module can play.
enum Inst {
    INST_KICK,
    INST_SNARE,
    INST_CLAP,
    INST_HAT,
    INST_CRASH,
    INST_TOM,
    INST_BASS,
    INST_PAD,
    INST_ARP,
    INST_LEAD,
    INST_STAB,
    INST_SLICE,
    INST_IMPACT,
    INST_RISER,
    INST_SWELL,
    INST_ZAP,
    INST_BELL,
    INST_COUNT
};

// Mixer channels; each has its own level, sends and sidechain depth.
enum Bus { BUS_KICK, BUS_DRUMS, BUS_BASS, BUS_PAD, BUS_LEAD, BUS_STAB, BUS_FX, BUS_COUNT };

struct Note {
    double time;    // seconds from the start of the file
    double length;  // gate length in seconds (the voice may ring on after it)
    int inst;       // Inst
    double pitch;   // MIDI note number (fractional allowed)
    double vel;     // linear gain
    double pan;     // -1 left .. 1 right
    double p1, p2;  // instrument-specific shape parameters (see voices.cpp)
    int sync;       // index of the cut this note marks, or -1
};

struct Breakpoint {
    double time;
    double db;
};

struct Score {
    std::vector<Note> notes;
    std::vector<Breakpoint> master;  // master gain in dB, linear between points
};

// The cut times of the picture are the show's sync times (app/sync_times.h);
// the arrangement puts an accent on each.

// Total length of the rendered file in seconds.
constexpr double SONG_LENGTH = 193.5;

// Builds the whole arrangement (deterministic).
Score score_build();

// Bus an instrument plays into.
int score_bus(int inst);

// Number of cuts with no accent (a note marked with the cut's index) that
// starts within max_error seconds of the cut; 0 when every cut is served.
int score_check_sync(const Score& score, double max_error);
