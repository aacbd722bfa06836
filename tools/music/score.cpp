#include "tools/music/score.h"

#include <algorithm>
#include <cmath>

#include "app/sync_times.h"
#include "tools/music/dsp.h"

namespace {

// The bar grid: 135 beats per minute from the first cut on.
constexpr double GRID_START = 0.149;
constexpr double BEATS_PER_SECOND = 2.25;

double bt(double beat) { return GRID_START + beat / BEATS_PER_SECOND; }
double beats(double n) { return n / BEATS_PER_SECOND; }
double sync(int k) { return (double)sync_times[k]; }

// The piece is in F minor. A chord is a bass root and a five-note pad voicing
// chosen so neighbouring chords share tones and the pads move smoothly.
struct Chord {
    int bass;
    int notes[5];
};

const Chord FM9 = {41, {53, 56, 60, 63, 67}};     // F Ab C Eb G
const Chord DBMAJ9 = {37, {53, 56, 60, 63, 65}};  // Db: F Ab C Eb F
const Chord ABMAJ7 = {44, {51, 55, 56, 60, 63}};  // Ab: Eb G Ab C Eb
const Chord EB = {39, {51, 55, 58, 65, 67}};      // Eb G Bb F G
const Chord BBM7 = {46, {53, 56, 58, 61, 65}};    // F Ab Bb Db F
const Chord CM7 = {36, {51, 55, 58, 60, 63}};     // Eb G Bb C Eb
const Chord C7 = {36, {52, 55, 58, 60, 64}};      // E G Bb C E: the dominant that pulls back home

struct Span {
    double length;  // beats
    const Chord* chord;
};

struct Builder {
    Score s;

    Note& add(double time, double length, int inst, double pitch, double vel, double pan = 0.0, double p1 = 0.0,
              double p2 = 0.0, int sync_index = -1) {
        s.notes.push_back(Note{time, length, inst, pitch, vel, pan, p1, p2, sync_index});
        return s.notes.back();
    }
};

// Calls fn(start_beat, length_beats, chord) for each chord of a progression
// repeated from b0 up to b1.
template <class Fn>
void each_chord(const Span* prog, int count, double b0, double b1, Fn fn) {
    double b = b0;
    for (int i = 0; b < b1 - 1e-9; i = (i + 1) % count) {
        double len = std::min(prog[i].length, b1 - b);
        fn(b, len, *prog[i].chord);
        b += prog[i].length;
    }
}

// ------------------------------------------------------------ parts

void pads(Builder& m, const Span* prog, int count, double b0, double b1, double cutoff, double attack, double vel,
          double cutoff_end = 0.0) {
    double total = b1 - b0;
    each_chord(prog, count, b0, b1, [&](double b, double len, const Chord& c) {
        double x = total > 0.0 ? (b - b0) / total : 0.0;
        double co = cutoff_end > 0.0 ? cutoff + (cutoff_end - cutoff) * x : cutoff;
        for (int k = 0; k < 5; ++k) m.add(bt(b), beats(len), INST_PAD, c.notes[k], vel, (k - 2) * 0.25, co, attack);
    });
}

// Bass on the off-beats, octave-bouncing every other one: the house pump.
void bass_offbeat(Builder& m, const Span* prog, int count, double b0, double b1, double vel, double cutoff,
                  double cutoff_end = 0.0) {
    double total = b1 - b0;
    each_chord(prog, count, b0, b1, [&](double b, double len, const Chord& c) {
        // First off-beat at or after the chord's start (which may itself
        // fall on an off-beat).
        double first = std::floor(b) + 0.5;
        if (first < b - 1e-9) first += 1.0;
        for (double x = first - b; x < len - 1e-9; x += 1.0) {
            double pos = (b + x - b0) / total;
            double co = cutoff_end > 0.0 ? cutoff + (cutoff_end - cutoff) * pos : cutoff;
            int oct = ((int)std::floor(b + x) % 4 == 3) ? 12 : 0;
            m.add(bt(b + x), beats(0.4), INST_BASS, c.bass + oct, vel, 0.0, co);
        }
    });
}

// Rolling sixteenths that leave the downbeat to the kick.
void bass_rolling(Builder& m, const Span* prog, int count, double b0, double b1, double vel, double cutoff,
                  double cutoff_end = 0.0, double vel_end = -1.0) {
    double total = b1 - b0;
    each_chord(prog, count, b0, b1, [&](double b, double len, const Chord& c) {
        for (double x = 0.0; x < len - 1e-9; x += 0.25) {
            int step = (int)(std::lround((b + x) * 4.0) % 4);
            if (step == 0) continue;
            double pos = (b + x - b0) / total;
            double co = cutoff_end > 0.0 ? cutoff + (cutoff_end - cutoff) * pos : cutoff;
            double v = vel_end >= 0.0 ? vel + (vel_end - vel) * pos : vel;
            int note = c.bass + (step == 2 ? 12 : 0);
            m.add(bt(b + x), beats(0.2), INST_BASS, note, v * (step == 2 ? 0.8 : 1.0), 0.0, co, 900.0);
        }
    });
}

// One long note per chord, for the calm sections.
void bass_long(Builder& m, const Span* prog, int count, double b0, double b1, double vel) {
    each_chord(prog, count, b0, b1, [&](double b, double len, const Chord& c) {
        m.add(bt(b), beats(len * 0.95), INST_BASS, c.bass, vel, 0.0, 160.0, 300.0);
    });
}

// Sixteenth-note arpeggio up and down the chord, one octave above the pad.
void arp(Builder& m, const Span* prog, int count, double b0, double b1, double vel, double bright, double step = 0.25) {
    static const int PATTERN[8] = {0, 2, 4, 3, 1, 3, 4, 2};
    int idx = 0;
    each_chord(prog, count, b0, b1, [&](double b, double len, const Chord& c) {
        for (double x = 0.0; x < len - 1e-9; x += step) {
            int k = PATTERN[idx++ % 8];
            double accent = std::fmod(b + x, 1.0) < 1e-6 ? 1.0 : 0.7;
            double pan = (idx % 2) ? -0.45 : 0.45;
            m.add(bt(b + x), beats(step * 0.5), INST_ARP, c.notes[k] + 12, vel * accent, pan, bright);
        }
    });
}

enum DrumStyle { DRUMS_HOUSE, DRUMS_DEEP, DRUMS_DRIVE, DRUMS_BROKEN, DRUMS_HARD, DRUMS_BUILD };

// intensity scales every hit; with intensity_end the kit grows (or fades)
// from one to the other across the span.
void drums(Builder& m, double b0, double b1, DrumStyle style, double intensity_start = 1.0,
           double intensity_end = -1.0) {
    for (double b = b0; b < b1 - 1e-9; b += 0.25) {
        double intensity = intensity_end >= 0.0
                               ? intensity_start + (intensity_end - intensity_start) * (b - b0) / (b1 - b0)
                               : intensity_start;
        int sixteenth = (int)std::lround(std::fmod(b, 4.0) * 4.0) % 16;
        int in_beat = sixteenth % 4;
        bool on_beat = in_beat == 0;
        int beat_of_bar = sixteenth / 4;
        switch (style) {
            case DRUMS_BROKEN:
                if (sixteenth == 0 || sixteenth == 10) m.add(bt(b), 0.1, INST_KICK, 29, 0.8 * intensity, 0.0, 0.5);
                if (sixteenth == 4 || sixteenth == 12) m.add(bt(b), 0.1, INST_SNARE, 52, 0.3 * intensity, 0.1, 1.3);
                if (in_beat != 0) m.add(bt(b), 0.05, INST_HAT, 0, (in_beat == 2 ? 0.09 : 0.05) * intensity, 0.3);
                if (sixteenth == 14) m.add(bt(b), 0.05, INST_HAT, 0, 0.08 * intensity, -0.3, 0.2);
                break;
            case DRUMS_HARD:
                if (on_beat) m.add(bt(b), 0.1, INST_KICK, 30, 0.95, 0.0, 0.35, 3.0);
                if (on_beat && (beat_of_bar == 1 || beat_of_bar == 3)) m.add(bt(b), 0.1, INST_CLAP, 0, 0.35, 0.0);
                m.add(bt(b), 0.05, INST_HAT, 0, in_beat == 2 ? 0.16 : 0.08, in_beat == 2 ? 0.2 : -0.2);
                break;
            case DRUMS_BUILD:
                if (on_beat) m.add(bt(b), 0.1, INST_KICK, 29, 0.85 * intensity, 0.0, 0.4);
                if (in_beat == 2) m.add(bt(b), 0.05, INST_HAT, 0, 0.12 * intensity, 0.25, 0.12);
                else if (!on_beat) m.add(bt(b), 0.05, INST_HAT, 0, 0.06 * intensity, -0.25);
                break;
            default: {
                if (on_beat) m.add(bt(b), 0.1, INST_KICK, 29, 0.9 * intensity, 0.0, style == DRUMS_DEEP ? 0.55 : 0.45);
                if (on_beat && (beat_of_bar == 1 || beat_of_bar == 3))
                    m.add(bt(b), 0.1, INST_CLAP, 0, 0.32 * intensity, 0.0);
                if (in_beat == 2)
                    m.add(bt(b), 0.05, INST_HAT, 0, 0.13 * intensity, 0.2, style == DRUMS_DEEP ? 0.05 : 0.16);
                if (style != DRUMS_DEEP && (in_beat == 1 || in_beat == 3))
                    m.add(bt(b), 0.05, INST_HAT, 0, 0.06 * intensity, -0.3);
                if (style == DRUMS_DEEP && in_beat == 3) m.add(bt(b), 0.05, INST_HAT, 0, 0.07 * intensity, -0.35);
                if (style == DRUMS_DRIVE && (sixteenth == 7 || sixteenth == 14))
                    m.add(bt(b), 0.05, INST_SNARE, 52, 0.12 * intensity, -0.1, 0.6);
                break;
            }
        }
    }
}

// Lead hook: two bars per chord over F minor's i-VI-III-VII shape.
struct LeadNote {
    double at, len;
    int note;
};

const LeadNote HOOK_FM[] = {{0, 0.7, 77},    {0.75, 0.7, 72}, {1.5, 0.45, 75}, {2, 1.8, 77}, {4, 0.45, 80},
                            {4.5, 0.45, 79}, {5, 0.45, 77},   {5.5, 0.45, 75}, {6, 1.8, 77}};
const LeadNote HOOK_DB[] = {{0, 0.7, 77},    {0.75, 0.7, 72}, {1.5, 0.45, 75}, {2, 1.8, 77}, {4, 0.45, 80},
                            {4.5, 0.45, 82}, {5, 0.45, 80},   {5.5, 0.45, 77}, {6, 1.8, 80}};
const LeadNote HOOK_AB[] = {{0, 0.7, 84},    {0.75, 0.7, 80}, {1.5, 0.45, 79}, {2, 1.8, 80}, {4, 0.45, 79},
                            {4.5, 0.45, 80}, {5, 0.45, 79},   {5.5, 0.45, 75}, {6, 1.8, 72}};
const LeadNote HOOK_EB[] = {{0, 0.7, 75},    {0.75, 0.7, 79}, {1.5, 0.45, 82}, {2, 1.8, 79}, {4, 0.45, 77},
                            {4.5, 0.45, 75}, {5, 0.45, 77},   {5.5, 0.45, 79}, {6, 1.8, 79}};

void lead_bar(Builder& m, const LeadNote* hook, double b0, double b1, double vel, double cutoff) {
    for (int i = 0; i < 9; ++i) {
        double b = b0 + hook[i].at;
        if (b >= b1 - 1e-9) break;
        double len = std::min(hook[i].len, b1 - b);
        m.add(bt(b), beats(len), INST_LEAD, hook[i].note, vel, 0.1, cutoff);
    }
}

const LeadNote* hook_for(const Chord* c) {
    if (c == &DBMAJ9) return HOOK_DB;
    if (c == &ABMAJ7) return HOOK_AB;
    if (c == &EB) return HOOK_EB;
    return HOOK_FM;
}

void lead(Builder& m, const Span* prog, int count, double b0, double b1, double vel, double cutoff) {
    each_chord(prog, count, b0, b1,
               [&](double b, double len, const Chord& c) { lead_bar(m, hook_for(&c), b, b + len, vel, cutoff); });
}

// ---------------------------------------------------------- accents

void stab_chord(Builder& m, double t, const Chord& c, double vel, double bright, int k) {
    // The top three chord tones an octave up, spread left to right.
    m.add(t, 0.2, INST_STAB, c.notes[2] + 12, vel, -0.5, bright, 0.0, k);
    m.add(t, 0.2, INST_STAB, c.notes[3] + 12, vel, 0.0, bright);
    m.add(t, 0.2, INST_STAB, c.notes[4] + 12, vel, 0.5, bright);
}

void accent_impact(Builder& m, int k, double vel, bool crash = true, double decay = 1.8) {
    double t = sync(k);
    m.add(t, 0.1, INST_IMPACT, 29, 0.55 * vel, 0.0, decay, 0.0, k);
    m.add(t, 0.1, INST_KICK, 29, 0.95 * vel, 0.0, 0.6, 2.0);
    if (crash) m.add(t, 0.1, INST_CRASH, 0, 0.4 * vel, 0.0, 1.8);
}

void accent_stab(Builder& m, int k, const Chord& c, double vel, bool kick, bool clap) {
    double t = sync(k);
    stab_chord(m, t, c, 0.4 * vel, 6500.0, k);
    if (kick) m.add(t, 0.1, INST_KICK, 29, 0.9 * vel, 0.0, 0.45);
    if (clap) m.add(t, 0.1, INST_CLAP, 0, 0.35 * vel, 0.0);
}

}  // namespace

int score_bus(int inst) {
    switch (inst) {
        case INST_KICK:
            return BUS_KICK;
        case INST_SNARE:
        case INST_CLAP:
        case INST_HAT:
        case INST_CRASH:
        case INST_TOM:
            return BUS_DRUMS;
        case INST_BASS:
            return BUS_BASS;
        case INST_PAD:
            return BUS_PAD;
        case INST_ARP:
        case INST_LEAD:
        case INST_BELL:
            return BUS_LEAD;
        case INST_STAB:
        case INST_SLICE:
        case INST_ZAP:
            return BUS_STAB;
        default:
            return BUS_FX;
    }
}

Score score_build() {
    Builder m;

    static const Span INTRO[] = {{16, &FM9}, {8, &DBMAJ9}, {8, &EB}};
    static const Span MAIN[] = {{8, &FM9}, {8, &DBMAJ9}, {8, &ABMAJ7}, {8, &EB}};
    static const Span BLOB_A[] = {{8, &FM9}, {8, &BBM7}};
    static const Span BLOB_B[] = {{4, &FM9}, {4, &DBMAJ9}, {4, &BBM7}, {4, &CM7}};
    static const Span CORRIDOR[] = {{8, &FM9}, {8, &EB}, {8, &DBMAJ9}, {8, &EB}};
    static const Span HOME[] = {{8, &FM9}};
    static const Span HARD[] = {{2, &FM9}, {2, &DBMAJ9}, {2, &EB}, {2, &FM9}};
    static const Span ROOM[] = {{8, &DBMAJ9}, {8, &CM7}, {8, &BBM7}, {8, &C7}};
    static const Span TUNNEL[] = {{8, &FM9}, {8, &DBMAJ9}, {8, &EB}, {8, &C7}};
    static const Span BACK[] = {{8, &EB}, {8, &DBMAJ9}, {8, &EB}, {8, &FM9}};

    // ---- Opening (cuts 0-3): four hits in the rhythm of the title words,
    // then a swell that carries into the stutter.
    // The first hits stay dry and short so the next ones stand out.
    accent_impact(m, 0, 1.0, false, 0.8);
    stab_chord(m, sync(0), FM9, 0.3, 5000.0, -1);
    accent_stab(m, 1, FM9, 0.9, true, false);
    accent_stab(m, 2, FM9, 0.9, false, true);
    m.add(sync(2), 0.1, INST_SNARE, 52, 0.3, 0.0, 0.5);
    accent_impact(m, 3, 0.8);
    stab_chord(m, sync(3), FM9, 0.3, 5000.0, -1);
    pads(m, INTRO, 1, 0.0, 7.5, 700.0, 1.5, 0.8, 1500.0);
    m.add(bt(0.0), beats(10.0), INST_BASS, 41, 0.25, 0.0, 120.0, 60.0);
    m.add(sync(3) + 0.3, sync(4) - sync(3) - 0.3, INST_SWELL, 0, 0.35);
    m.add(sync(3) + 0.5, sync(4) - sync(3) - 0.5, INST_RISER, 53, 0.12);

    // ---- Stutter (cuts 4-18): a chord chopped into sixth-beat slices that
    // climb through the F minor triad, each gated before the next cut.
    static const int CLIMB[] = {53, 56, 60, 63, 65, 68, 72, 75, 77, 80, 84, 87, 89, 92, 96};
    for (int k = 4; k <= 18; ++k) {
        double t = sync(k), next = sync(k + 1);
        double gap = next - t;
        double len = std::max(0.010, std::min(gap * 0.6, 0.06));
        int i = k - 4;
        m.add(t, len, INST_SLICE, CLIMB[i] - 12, 0.55, (i % 2) ? 0.5 : -0.5, 1500.0 + 500.0 * i, 0.0, k);
        m.add(t, 0.05, INST_HAT, 0, 0.12, (i % 2) ? -0.3 : 0.3, 0.02);
        if (i % 4 == 0) m.add(t, 0.1, INST_KICK, 29, 0.7, 0.0, 0.25);
    }
    pads(m, INTRO, 1, 7.5, 10.06, 1500.0, 0.2, 0.5);

    // ---- Tear (cuts 18-23): a heavy hit, a pulse builds, the opening rhythm
    // returns for the greetings.
    accent_impact(m, 18, 1.0);
    stab_chord(m, sync(18), FM9, 0.3, 7000.0, -1);
    accent_stab(m, 19, FM9, 0.9, true, true);
    {
        static const Span TEAR[] = {{5.94, &FM9}, {8, &DBMAJ9}, {8, &EB}};
        pads(m, TEAR, 3, 10.06, 32.0, 900.0, 0.8, 0.9, 2600.0);
    }
    m.add(sync(18), sync(20) - sync(18), INST_BASS, 41, 0.3, 0.0, 150.0, 400.0);
    for (double b = 12.0; b < 16.0; b += 2.0) m.add(bt(b), 0.1, INST_KICK, 29, 0.6, 0.0, 0.5);
    for (double b = 12.0; b < 16.0; b += 0.5) m.add(bt(b + 0.25), 0.05, INST_HAT, 0, 0.05, 0.3);
    m.add(bt(12.0), sync(20) - bt(12.0), INST_SWELL, 0, 0.25);
    accent_impact(m, 20, 0.9, false, 0.8);
    stab_chord(m, sync(20), DBMAJ9, 0.3, 6000.0, -1);
    accent_stab(m, 21, DBMAJ9, 0.9, true, false);
    accent_stab(m, 22, DBMAJ9, 0.9, false, true);
    accent_stab(m, 23, DBMAJ9, 0.9, true, true);
    {
        // The first groove, under the greetings, up to the fill.
        static const Span GREET[] = {{6.5, &DBMAJ9}, {8, &EB}};
        drums(m, 18.0, 23.25, DRUMS_HOUSE, 0.8);
        bass_offbeat(m, GREET, 2, 17.5, 23.25, 0.3, 250.0, 600.0);
        arp(m, GREET, 2, 18.0, 23.25, 0.08, 1800.0);
    }

    // ---- Fill (cuts 24-37): toms falling through the kit, a snare on every cut.
    for (int k = 24; k <= 37; ++k) {
        int i = k - 24;
        double t = sync(k);
        // Each hit rings only as long as the gap before the next one.
        double gap = sync(k + 1) - t;
        double ring = std::min(0.18, gap * 0.45);
        m.add(t, 0.1, INST_TOM, 55 - i * 1.2, 0.5, -0.6 + i * 0.09, ring, 0.0, k);
        m.add(t, 0.1, INST_SNARE, 52, 0.25 + 0.02 * i, 0.0, std::min(0.5, ring * 4.0));
        if (i % 3 == 0) m.add(t, 0.1, INST_KICK, 29, 0.7, 0.0, 0.3);
    }
    // Cut 38 and the roll into the drop.
    accent_impact(m, 38, 0.8);
    stab_chord(m, sync(38), EB, 0.25, 5000.0, -1);
    for (double b = 28.5; b < 32.0 - 1e-9;) {
        double step = b < 30.0 ? 0.5 : (b < 31.0 ? 0.25 : 0.125);
        double x = (b - 28.0) / 4.0;
        m.add(bt(b), 0.1, INST_SNARE, 52, 0.12 + 0.25 * x, 0.0, 0.6);
        b += step;
    }
    m.add(sync(38) + 0.2, sync(39) - sync(38) - 0.2, INST_RISER, 48, 0.22);
    m.add(bt(30.0), sync(39) - bt(30.0), INST_SWELL, 0, 0.35);

    // ---- Drop and abstract section (cuts 39-50): the full groove, the lead
    // hook from the second phrase, stabs on every cut.
    accent_impact(m, 39, 1.0, false);
    m.add(sync(39), 0.1, INST_CRASH, 0, 0.35, 0.0, 0.9);
    stab_chord(m, sync(39), FM9, 0.3, 7000.0, -1);
    drums(m, 32.0, 64.0, DRUMS_HOUSE);
    bass_offbeat(m, MAIN, 4, 32.0, 64.0, 0.38, 300.0, 500.0);
    pads(m, MAIN, 4, 32.0, 64.0, 2200.0, 0.3, 0.8);
    arp(m, MAIN, 4, 32.0, 48.0, 0.07, 2500.0);
    lead(m, MAIN + 2, 2, 48.0, 64.0, 0.16, 3000.0);
    {
        const Chord* at[] = {&FM9, &FM9, &DBMAJ9, &DBMAJ9, &DBMAJ9, &DBMAJ9, &ABMAJ7, &EB, &EB, &EB, &EB};
        for (int k = 40; k <= 50; ++k) accent_stab(m, k, *at[k - 40], 0.9, true, true);
    }
    m.add(bt(60.0), sync(51) - bt(60.0), INST_RISER, 53, 0.15);

    // ---- Blob (cuts 51-67): a deeper groove; from cut 52 a hit on every bar.
    accent_impact(m, 51, 1.0);
    stab_chord(m, sync(51), FM9, 0.3, 6000.0, -1);
    drums(m, 65.0, 96.0, DRUMS_DEEP, 0.6, 0.85);
    bass_rolling(m, BLOB_A, 2, 64.0, 96.0, 0.2, 220.0, 500.0, 0.28);
    pads(m, BLOB_A, 2, 64.0, 96.0, 1300.0, 0.8, 0.85);
    arp(m, BLOB_A, 2, 80.0, 96.0, 0.06, 1500.0, 0.5);
    m.add(bt(88.0), sync(52) - bt(88.0), INST_SWELL, 0, 0.3);
    drums(m, 96.0, 160.0, DRUMS_HOUSE);
    bass_rolling(m, BLOB_B, 4, 96.0, 160.0, 0.3, 280.0, 700.0);
    pads(m, BLOB_B, 4, 96.0, 160.0, 1800.0, 0.2, 0.7);
    arp(m, BLOB_B, 4, 96.0, 160.0, 0.07, 2800.0);
    {
        // A slow line over the second half: one long note per bar, each a
        // tone of the bar's chord, falling and then answering itself.
        static const int LINE[] = {84, 80, 77, 75, 84, 80, 82, 79};
        for (int bar = 0; bar < 8; ++bar) {
            double b = 128.0 + 4.0 * bar;
            m.add(bt(b), beats(3.5), INST_LEAD, LINE[bar], 0.12, -0.15, 2400.0);
        }
    }
    for (int k = 52; k <= 66; ++k) {
        double t = sync(k);
        static const Chord* BAR[] = {&FM9, &DBMAJ9, &BBM7, &CM7};
        long bar = std::lround(((t - GRID_START) * BEATS_PER_SECOND - 96.0) / 4.0);
        const Chord& c = *BAR[bar % 4];
        if (k == 52 || k == 64) {
            accent_impact(m, k, 0.9);
            stab_chord(m, t, c, 0.25, 6000.0, -1);
        } else {
            stab_chord(m, t, c, 0.28, 6000.0, k);
            m.add(t, 0.1, INST_CRASH, 0, 0.22, 0.0, 1.2);
            m.add(t, 0.1, INST_KICK, 29, 0.9, 0.0, 0.45);
        }
    }
    // Cut 67 comes 10 ms after cut 66: a second kick there would smear the
    // first, so it gets the clap and snare of the same hit instead.
    m.add(sync(67), 0.1, INST_CLAP, 0, 0.4, 0.0, 0.0, 0.0, 67);
    m.add(sync(67), 0.1, INST_SNARE, 52, 0.3, 0.0, 0.8);
    m.add(bt(152.0), sync(68) - bt(152.0), INST_RISER, 53, 0.15);

    // ---- Corridor (cuts 68-76): the driving main theme.
    accent_impact(m, 68, 1.0);
    stab_chord(m, sync(68), FM9, 0.3, 7000.0, -1);
    drums(m, 160.0, 228.75, DRUMS_DRIVE);
    bass_offbeat(m, CORRIDOR, 4, 160.0, 228.75, 0.4, 350.0, 600.0);
    pads(m, CORRIDOR, 4, 160.0, 228.75, 2500.0, 0.15, 0.7);
    lead(m, CORRIDOR, 4, 160.0, 192.0, 0.15, 2600.0);
    arp(m, CORRIDOR, 4, 192.0, 228.75, 0.08, 3500.0);
    {
        static const Span SECOND_PHRASE[] = {{8, &DBMAJ9}, {8, &EB}};
        lead(m, SECOND_PHRASE, 2, 208.0, 224.0, 0.17, 3600.0);
    }
    {
        const Chord* at[] = {&FM9, &FM9, &FM9, &FM9, &EB, &EB, &EB, &EB};
        for (int k = 69; k <= 76; ++k) accent_stab(m, k, *at[k - 69], 0.9, k % 2 == 1, true);
    }

    // ---- Break (cuts 77-78): the beat stops, a rise to the word run.
    accent_impact(m, 77, 0.9);
    pads(m, HOME, 1, 228.75, 239.0, 1200.0, 1.0, 0.8, 3000.0);
    m.add(sync(77), sync(79) - sync(77), INST_BASS, 41, 0.3, 0.0, 120.0, 200.0);
    m.add(sync(77) + 0.3, sync(79) - sync(77) - 0.3, INST_RISER, 41, 0.2);
    accent_impact(m, 78, 0.7, false);
    stab_chord(m, sync(78), FM9, 0.25, 4000.0, -1);
    m.add(sync(78) + 0.2, sync(79) - sync(78) - 0.2, INST_SWELL, 0, 0.35);

    // ---- The eleven-word run (cuts 79-89): a hardcore stab per word,
    // climbing the minor scale.
    static const int WORDS[] = {53, 53, 56, 56, 58, 60, 60, 63, 65, 67, 68};
    for (int k = 79; k <= 89; ++k) {
        double t = sync(k);
        int i = k - 79;
        m.add(t, 0.1, INST_ZAP, WORDS[i] - 12, 0.5, 0.0, 0.0, 0.0, k);
        m.add(t, 0.1, INST_KICK, 30, 0.85, 0.0, 0.3, 2.5);
        m.add(t, 0.05, INST_HAT, 0, 0.12, 0.2, 0.05);
    }
    m.add(sync(79), sync(89) - sync(79), INST_BASS, 41, 0.25, 0.0, 150.0, 100.0);

    // ---- Hardcore (cuts 89-90): the swarms are let go.
    accent_impact(m, 89, 1.0);
    stab_chord(m, sync(89), FM9, 0.3, 8000.0, -1);
    drums(m, 246.0, 256.0, DRUMS_HARD);
    bass_offbeat(m, HARD, 4, 246.0, 256.0, 0.42, 450.0, 900.0);
    for (double b = 246.0; b < 256.0 - 1e-9; b += 1.0) {
        int bi = (int)std::lround(b - 246.0);
        const Chord& c = *HARD[(bi / 2) % 4].chord;
        m.add(bt(b + 0.75), 0.1, INST_ZAP, c.notes[0] - 12, 0.22, 0.0);
    }
    pads(m, HARD, 4, 246.0, 256.0, 2500.0, 0.05, 0.5);
    m.add(sync(90), 0.1, INST_ZAP, 41, 0.6, 0.0, 0.0, 0.0, 90);
    m.add(sync(90), 0.1, INST_ZAP, 48, 0.4, 0.0);
    m.add(sync(90), 0.1, INST_IMPACT, 29, 0.7, 0.0, 1.4);
    m.add(sync(90), 0.1, INST_CRASH, 0, 0.35, 0.0, 1.5);

    // ---- Screen room (cuts 91-95): a broken beat, plucks through the echo.
    accent_impact(m, 91, 0.8);
    stab_chord(m, sync(91), DBMAJ9, 0.25, 4000.0, -1);
    drums(m, 256.0, 288.0, DRUMS_BROKEN, 0.65);
    bass_long(m, ROOM, 4, 256.0, 288.0, 0.2);
    pads(m, ROOM, 4, 256.0, 288.0, 1500.0, 0.6, 0.75);
    arp(m, ROOM, 4, 256.0, 288.0, 0.1, 2200.0, 0.5);
    {
        const Chord* at[] = {&BBM7, &C7, &C7, &C7};
        for (int k = 92; k <= 95; ++k) accent_stab(m, k, *at[k - 92], 0.75, k != 93, k == 93);
    }
    m.add(bt(284.0), sync(96) - bt(284.0), INST_SWELL, 0, 0.3);

    // ---- Tunnel (cuts 96-100): the build; everything brightens and
    // tightens towards the finale.
    accent_impact(m, 96, 0.9);
    stab_chord(m, sync(96), FM9, 0.25, 5000.0, -1);
    drums(m, 288.0, 321.5, DRUMS_BUILD, 0.45, 1.05);
    bass_rolling(m, TUNNEL, 4, 288.0, 321.5, 0.15, 200.0, 1200.0, 0.34);
    pads(m, TUNNEL, 4, 288.0, 321.5, 1000.0, 0.4, 0.6, 4000.0);
    {
        // The arpeggio joins on the second chord.
        static const Span TUNNEL_ARP[] = {{8, &DBMAJ9}, {8, &EB}, {8, &C7}, {8, &FM9}};
        arp(m, TUNNEL_ARP, 4, 296.0, 321.5, 0.06, 1500.0);
    }
    for (int k = 97; k <= 100; ++k) accent_stab(m, k, DBMAJ9, 0.85, true, k != 97);
    for (double b = 313.5; b < 321.5 - 1e-9;) {
        double step = b < 317.5 ? 0.5 : (b < 319.5 ? 0.25 : 0.125);
        double x = (b - 313.5) / 8.0;
        m.add(bt(b), 0.1, INST_SNARE, 52, 0.1 + 0.25 * x, 0.0, 0.6);
        b += step;
    }
    m.add(bt(305.5), sync(101) - bt(305.5), INST_RISER, 41, 0.22);
    m.add(bt(317.5), sync(101) - bt(317.5), INST_SWELL, 0, 0.35);

    // ---- Finale (cuts 101-102): everything at once, the hook returns for
    // the title's lift.
    accent_impact(m, 101, 1.0);
    stab_chord(m, sync(101), FM9, 0.3, 8000.0, -1);
    {
        static const Span FINALE[] = {{6.5, &FM9}, {8, &DBMAJ9}, {8, &ABMAJ7}, {8, &EB},
                                      {8, &FM9},   {8, &DBMAJ9}, {8, &ABMAJ7}, {8, &EB}};
        drums(m, 322.0, 384.0, DRUMS_DRIVE);
        bass_offbeat(m, FINALE, 8, 321.5, 384.0, 0.4, 380.0, 700.0);
        pads(m, FINALE, 8, 321.5, 384.0, 2800.0, 0.1, 0.75);
        arp(m, FINALE, 8, 321.5, 352.0, 0.08, 3500.0);
        lead(m, MAIN, 4, 352.0, 384.0, 0.18, 3800.0);
        arp(m, MAIN, 4, 352.0, 384.0, 0.06, 4500.0);
    }
    m.add(bt(344.0), sync(102) - bt(344.0), INST_RISER, 53, 0.15);
    accent_impact(m, 102, 1.0);
    stab_chord(m, sync(102), FM9, 0.3, 8000.0, -1);

    // ---- Corridor backwards (cut 103): the beat falls away, swells run
    // backwards into each chord, everything fades.
    accent_impact(m, 103, 0.8);
    stab_chord(m, sync(103), EB, 0.25, 5000.0, -1);
    pads(m, BACK, 4, 384.0, 412.3, 1600.0, 2.5, 0.8);
    bass_long(m, BACK, 4, 384.0, 412.3, 0.3);
    arp(m, BACK, 4, 384.0, 400.0, 0.06, 1800.0, 0.5);
    for (double b = 392.0; b < 412.0; b += 8.0) m.add(bt(b - 4.0), beats(4.0), INST_SWELL, 0, 0.2);
    for (double b = 384.0; b < 400.0; b += 1.0) m.add(bt(b + 0.5), 0.05, INST_HAT, 0, 0.05 * (400.0 - b) / 16.0, 0.2);

    // ---- Closing (cut 104) and the last hit at the end of the picture (cut 105).
    m.add(sync(104), 0.1, INST_BELL, 77, 0.2, -0.2, 3.0, 0.0, 104);
    m.add(sync(104), 0.1, INST_BELL, 72, 0.14, 0.3, 3.0);
    m.add(sync(104), 0.1, INST_IMPACT, 29, 0.5, 0.0, 2.0);
    m.add(sync(104), sync(105) - sync(104) - 0.4, INST_PAD, 53, 0.8, -0.4, 900.0, 1.0);
    m.add(sync(104), sync(105) - sync(104) - 0.4, INST_PAD, 60, 0.8, 0.0, 900.0, 1.0);
    m.add(sync(104), sync(105) - sync(104) - 0.4, INST_PAD, 67, 0.7, 0.4, 900.0, 1.0);
    m.add(sync(104), sync(105) - sync(104) - 0.4, INST_BASS, 41, 0.2, 0.0, 120.0, 100.0);
    {
        static const int BELLS[] = {72, 75, 79, 84, 79, 75, 77, 72};
        for (int i = 0; i < 8; ++i)
            m.add(sync(104) + 0.8 * (i + 1), 0.1, INST_BELL, BELLS[i], 0.08, (i % 2) ? 0.4 : -0.4, 2.0);
    }
    m.add(sync(105), 0.1, INST_IMPACT, 29, 0.7, 0.0, 0.7, 0.0, 105);
    m.add(sync(105), 0.1, INST_BELL, 65, 0.15, 0.0, 1.0);

    // Master fades: the corridor running backwards fades the music down,
    // the closing fades it further; the very last hit stands on its own.
    // After it the music dies away and the file ends in digital silence.
    m.s.master = {{0.0, 0.0},
                  {sync(103), 0.0},
                  {sync(104) - 0.01, -7.0},
                  {sync(104), -4.0},
                  {sync(105) - 0.02, -20.0},
                  {sync(105), -6.0},
                  {sync(105) + 1.2, -6.0},
                  {sync(105) + 2.4, -140.0},
                  {SONG_LENGTH, -140.0}};

    // Groove: the off sixteenths of hats, rolling bass and arpeggios come a
    // touch late (a light swing) and the hats vary in strength, as played.
    Rng groove = rng_make(135);
    for (Note& n : m.s.notes) {
        if (n.sync >= 0) continue;
        bool hat = n.inst == INST_HAT, bass = n.inst == INST_BASS && n.length < 0.2;
        if (!hat && !bass && n.inst != INST_ARP) continue;
        double sixteenth = (n.time - GRID_START) * BEATS_PER_SECOND * 4.0;
        double whole = std::round(sixteenth);
        if (std::fabs(sixteenth - whole) < 1e-6 && ((long)whole & 1)) n.time += beats(0.025);
        if (hat) n.vel *= 0.85 + 0.3 * rng_unit(groove);
    }

    // Drums and stabs that land within a hair of a cut are moved onto it, so
    // the cut gets one clean attack instead of a flam.
    std::vector<Note>& notes = m.s.notes;
    for (Note& n : notes) {
        // A rise that runs right into a cut stops a breath early: the short
        // gap makes the hit land harder than a rise that peaks on top of it.
        if (n.inst == INST_RISER || n.inst == INST_SWELL) {
            for (int k = 0; k < SYNC_COUNT; ++k)
                if (std::fabs(n.time + n.length - sync(k)) <= 0.02) {
                    n.length = std::max(0.05, n.length - 0.06);
                    break;
                }
            continue;
        }
        if (n.sync >= 0) continue;
        if (n.inst == INST_PAD || n.inst == INST_RISER || n.inst == INST_SWELL || n.inst == INST_BASS) continue;
        for (int k = 0; k < SYNC_COUNT; ++k) {
            double d = n.time - sync(k);
            if (std::fabs(d) <= 0.03) {
                n.time = sync(k);
                break;
            }
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.time < b.time; });
    // Two identical drum hits on the same sample would just be one louder hit.
    std::vector<Note> kept;
    kept.reserve(notes.size());
    for (const Note& n : notes) {
        bool drum = n.inst == INST_KICK || n.inst == INST_CLAP || n.inst == INST_SNARE || n.inst == INST_HAT ||
                    n.inst == INST_CRASH;
        bool dup = false;
        if (drum)
            for (size_t j = kept.size(); j-- > 0 && kept[j].time == n.time;) {
                if (kept[j].inst == n.inst) {
                    kept[j].vel = std::max(kept[j].vel, n.vel);
                    if (n.sync >= 0) kept[j].sync = n.sync;
                    dup = true;
                    break;
                }
            }
        if (!dup) kept.push_back(n);
    }
    notes.swap(kept);
    return m.s;
}

int score_check_sync(const Score& score, double max_error) {
    int missing = 0;
    for (int k = 0; k < SYNC_COUNT; ++k) {
        bool found = false;
        for (const Note& n : score.notes)
            if (n.sync == k && std::fabs(n.time - (double)sync_times[k]) <= max_error) {
                found = true;
                break;
            }
        if (!found) ++missing;
    }
    return missing;
}
