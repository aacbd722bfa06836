// play_bench [--data DIR] [--runs N] [--frames N] [--capture] [--cold]:
// runs the program as a user does, headless and muted with --stats, N times
// (default 3), and prints the median, least and most of how long after the
// process began its first frame was shown and of the whole process's peak
// memory. --frames N ends each run after N frames (default: the whole show,
// 193 s a run). --capture records the show into a scratch video instead and
// prints its time and peak memory. --cold runs with the shader cache off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double first_frame_ms = -1, wall_s = 0, peak_mib = 0;
    int status = -1;
};

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

Run run(const std::vector<std::string>& args) {
    Run r;
    int out[2];
    if (pipe(out) != 0) return r;
    double began = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    close(out[0]);
    rusage usage{};
    wait4(pid, &r.status, 0, &usage);
    r.wall_s = now_s() - began;
    r.peak_mib = usage.ru_maxrss / 1024.0;
    size_t at = text.find("the first frame was shown ");
    if (at != std::string::npos) r.first_frame_ms = atof(text.c_str() + at + strlen("the first frame was shown "));
    return r;
}

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%-34s median %8.1f   least %8.1f   most %8.1f\n", what, v[v.size() / 2], v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    std::string data = ".", frames;
    int runs = 3, capture = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--data") && i + 1 < argc) data = argv[++i];
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = argv[++i];
        else if (!strcmp(argv[i], "--capture")) capture = 1;
        else if (!strcmp(argv[i], "--cold")) setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        else {
            fprintf(stderr, "usage: play_bench [--data DIR] [--runs N] [--frames N] [--capture] [--cold]\n");
            return 2;
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string scratch = "/tmp/play_bench_" + std::to_string(getpid()) + ".mp4";
    std::vector<std::string> args = {TREVALON_BINARY, "--data", data, "--headless", "--no-intro"};
    if (capture) {
        args.insert(args.end(), {"--capture", scratch});
    } else {
        args.insert(args.end(), {"--mute", "--stats"});
    }
    if (!frames.empty()) args.insert(args.end(), {"--frames", frames});
    std::vector<double> first, wall, peak;
    for (int i = 0; i < runs; i++) {
        Run r = run(args);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
            fprintf(stderr, "play_bench: run %d failed (status %d)\n", i + 1, r.status);
            return 1;
        }
        printf("run %d: first frame %.0f ms, %.1f s, peak memory %.1f MiB\n", i + 1, r.first_frame_ms, r.wall_s,
               r.peak_mib);
        fflush(stdout);
        first.push_back(r.first_frame_ms);
        wall.push_back(r.wall_s);
        peak.push_back(r.peak_mib);
    }
    unlink(scratch.c_str());
    if (!capture) print("first frame shown after (ms)", first);
    print(capture ? "capture took (s)" : "run took (s)", wall);
    print("peak memory (MiB)", peak);
    return 0;
}
