#include "tools/music/mix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "tools/music/dsp.h"
#include "tools/music/voices.h"

namespace {

struct BusSettings {
    double gain_db;
    double highpass_hz;  // 0: full range
    double pump;         // how deep the kick ducks this bus (0..1)
    double reverb;       // send levels
    double delay;
};

// The mix: kick and bass own the low end (everything else is high-passed
// out of it), pads sit underneath and make room for each kick, the lead and
// plucks get space from the echo and the hall.
const BusSettings BUS[BUS_COUNT] = {
    /* kick  */ {-6.0, 0.0, 0.0, 0.03, 0.0},
    /* drums */ {2.0, 90.0, 0.0, 0.12, 0.0},
    /* bass  */ {-2.0, 0.0, 0.65, 0.0, 0.0},
    /* pad   */ {-14.0, 180.0, 0.55, 0.35, 0.0},
    /* lead  */ {3.0, 200.0, 0.3, 0.25, 0.4},
    /* stab  */ {2.0, 150.0, 0.2, 0.35, 0.15},
    /* fx    */ {-4.0, 0.0, 0.0, 0.3, 0.0},
};

double rms_of(const StereoBuffer& b) {
    double sum = 0.0;
    for (size_t i = 0; i < b.l.size(); ++i) sum += (double)b.l[i] * b.l[i] + (double)b.r[i] * b.r[i];
    return b.l.empty() ? 0.0 : std::sqrt(sum / (2.0 * (double)b.l.size()));
}

// Side-chain curve from the kick drums: 1 at a kick, falling back to 0 over
// a quarter of a second, which gives the mix its breathing.
std::vector<float> duck_curve(const Score& score, long frames) {
    std::vector<float> d((size_t)frames, 0.0f);
    const long hold = (long)(0.01 * RATE), recover = (long)(0.22 * RATE);
    for (const Note& n : score.notes) {
        if (n.inst != INST_KICK) continue;
        long s = (long)std::llround(n.time * RATE);
        double depth = std::min(1.0, n.vel);
        for (long i = 0; i < hold + recover && s + i < frames; ++i) {
            double v = i < hold ? 1.0 : 0.5 + 0.5 * std::cos(PI * (double)(i - hold) / (double)recover);
            float x = (float)(v * depth);
            if (s + i >= 0 && d[(size_t)(s + i)] < x) d[(size_t)(s + i)] = x;
        }
    }
    return d;
}

std::vector<float> master_curve(const Score& score, long frames) {
    std::vector<float> g((size_t)frames, 1.0f);
    const std::vector<Breakpoint>& bp = score.master;
    if (bp.empty()) return g;
    size_t k = 0;
    for (long i = 0; i < frames; ++i) {
        double t = (double)i / RATE;
        while (k + 1 < bp.size() && bp[k + 1].time <= t) ++k;
        double db = bp[k].db;
        if (k + 1 < bp.size() && t > bp[k].time) {
            double span = bp[k + 1].time - bp[k].time;
            double x = span > 0.0 ? (t - bp[k].time) / span : 1.0;
            db = bp[k].db + (bp[k + 1].db - bp[k].db) * x;
        }
        g[(size_t)i] = (float)db_gain(db);
    }
    return g;
}

// Renders every note of bus b, then its filter, level and side-chain.
void render_bus(const Score& score, int b, const std::vector<float>& duck, StereoBuffer& bus) {
    long frames = (long)bus.l.size();
    for (size_t i = 0; i < score.notes.size(); ++i) {
        const Note& n = score.notes[i];
        if (score_bus(n.inst) != b) continue;
        long start = (long)std::llround(n.time * RATE);
        if (start < 0 || start >= frames) continue;
        long count = std::min(frames - start, (long)std::ceil(voice_duration(n) * RATE) + 1);
        voice_render(n, (unsigned)i, &bus.l[(size_t)start], &bus.r[(size_t)start], count);
    }
    const BusSettings& s = BUS[b];
    if (s.highpass_hz > 0.0) fx_highpass(bus, s.highpass_hz);
    double g = db_gain(s.gain_db);
    for (long i = 0; i < frames; ++i) {
        double k = g * (1.0 - s.pump * duck[(size_t)i]);
        bus.l[(size_t)i] = (float)(bus.l[(size_t)i] * k);
        bus.r[(size_t)i] = (float)(bus.r[(size_t)i] * k);
    }
}

}  // namespace

StereoBuffer mix_render(const Score& score, double ceiling, MixReport* report) {
    long frames = (long)std::ceil(SONG_LENGTH * RATE);
    std::vector<float> duck = duck_curve(score, frames);

    // The buses are independent, so two workers render them side by side,
    // each into its own buffer. The result does not depend on which worker
    // took which bus: every bus is rendered the same way and they are summed
    // below in a fixed order.
    std::vector<StereoBuffer> buses(BUS_COUNT);
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int b; (b = next.fetch_add(1)) < BUS_COUNT;) {
            buses[(size_t)b] = stereo_make(frames);
            render_bus(score, b, duck, buses[(size_t)b]);
        }
    };
    std::thread helper;
    try {
        helper = std::thread(worker);
    } catch (const std::system_error&) {
        // No second thread to be had: this one renders every bus.
    }
    worker();
    if (helper.joinable()) helper.join();

    StereoBuffer master = stereo_make(frames);
    StereoBuffer reverb_send = stereo_make(frames);
    StereoBuffer delay_send = stereo_make(frames);
    for (int b = 0; b < BUS_COUNT; ++b) {
        StereoBuffer& bus = buses[(size_t)b];
        const BusSettings& s = BUS[b];
        if (report) report->bus_rms[b] = rms_of(bus);
        for (long i = 0; i < frames; ++i) {
            float l = bus.l[(size_t)i], r = bus.r[(size_t)i];
            master.l[(size_t)i] += l;
            master.r[(size_t)i] += r;
            reverb_send.l[(size_t)i] += (float)(l * s.reverb);
            reverb_send.r[(size_t)i] += (float)(r * s.reverb);
            delay_send.l[(size_t)i] += (float)(l * s.delay);
            delay_send.r[(size_t)i] += (float)(r * s.delay);
        }
        // Free each bus once it is summed: the returns need memory too.
        bus = StereoBuffer();
    }
    StereoBuffer bus = stereo_make(frames);

    // Dotted-eighth echoes (three quarters of a beat), fed into the hall too.
    std::fill(bus.l.begin(), bus.l.end(), 0.0f);
    std::fill(bus.r.begin(), bus.r.end(), 0.0f);
    fx_delay(delay_send, bus, 0.75 / 2.25, 0.42);
    for (long i = 0; i < frames; ++i) {
        master.l[(size_t)i] += bus.l[(size_t)i];
        master.r[(size_t)i] += bus.r[(size_t)i];
        reverb_send.l[(size_t)i] += bus.l[(size_t)i] * 0.3f;
        reverb_send.r[(size_t)i] += bus.r[(size_t)i] * 0.3f;
    }
    std::fill(bus.l.begin(), bus.l.end(), 0.0f);
    std::fill(bus.r.begin(), bus.r.end(), 0.0f);
    fx_reverb(reverb_send, bus, 2.6, 5000.0, 0.02);
    for (long i = 0; i < frames; ++i) {
        master.l[(size_t)i] += bus.l[(size_t)i];
        master.r[(size_t)i] += bus.r[(size_t)i];
    }

    // Master bus: clean the sub-sonic end, glue gently, ride the fades,
    // then hold the peaks under the ceiling.
    fx_highpass(master, 28.0);
    fx_compress(master, -14.0, 2.0, 0.015, 0.25, 0.0);
    fx_apply_gain(master, master_curve(score, frames));
    std::vector<float> before;
    if (report) {
        before.resize((size_t)frames);
        double peak = 0.0;
        for (long i = 0; i < frames; ++i) {
            before[(size_t)i] = std::max(std::fabs(master.l[(size_t)i]), std::fabs(master.r[(size_t)i]));
            peak = std::max(peak, (double)before[(size_t)i]);
        }
        report->pre_limit_peak = peak;
    }
    fx_limit(master, ceiling, 0.004, 0.08);

    if (report) {
        double peak = 0.0;
        for (long i = 0; i < frames; ++i)
            peak = std::max(peak, (double)std::max(std::fabs(master.l[(size_t)i]), std::fabs(master.r[(size_t)i])));
        report->peak = peak;
        long squeezed = 0;
        for (long i = 0; i < frames; ++i) {
            float after = std::max(std::fabs(master.l[(size_t)i]), std::fabs(master.r[(size_t)i]));
            if (before[(size_t)i] > 1e-4f && after < before[(size_t)i] * 0.891f) ++squeezed;
        }
        report->limited_share = (double)squeezed / (double)frames;
    }
    return master;
}
