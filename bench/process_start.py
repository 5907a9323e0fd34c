#!/usr/bin/env python3
"""Process start: `mirel_invoke ai_read_models_config '{}'` against a minimal C++
program reading the same file (bench/minimal_file_reader.cpp), in one run.

    python3 bench/process_start.py [build/bench]

Each program is started RUNS times, alternating, with a private agent home; the
script prints the median wall time of a start-to-exit run of each, their ratio,
and the shared libraries each console program loads (no GTK or WebKit).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 200


def run_once(argv, env):
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    took = time.perf_counter() - started
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(argv), status))
    return took


def libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    invoke = os.path.join(build, "tools", "mirel_invoke")
    reader = os.path.join(build, "bench", "minimal_file_reader")
    for program in (invoke, reader):
        if not os.access(program, os.X_OK):
            sys.exit("missing %s: build the bench targets first (see bench/README.md)" % program)
    with tempfile.TemporaryDirectory(prefix="mirel-start-") as home:
        env = dict(os.environ, MIREL_AI_HOME=os.path.join(home, "agent"), HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        # The first run writes the default configuration; later runs read it.
        run_once([invoke, "ai_read_models_config", "{}"], env)
        config = os.path.join(home, "agent", "config", "providers.json")
        commands = {
            "mirel_invoke ai_read_models_config": [invoke, "ai_read_models_config", "{}"],
            "minimal reader of providers.json": [reader, config],
            "mirel_invoke ai_read_user_profile": [invoke, "ai_read_user_profile", "{}"],
            "mirel_invoke --list-missing": [invoke, "--list-missing"],
        }
        times = {name: [] for name in commands}
        for _ in range(RUNS):
            for name, argv in commands.items():
                times[name].append(run_once(argv, env))
    medians = {name: statistics.median(values) * 1000 for name, values in times.items()}
    peer = medians["minimal reader of providers.json"]
    for name, value in medians.items():
        print("%-40s %7.2f ms  %5.2fx the minimal reader" % (name, value, value / peer))
    for program in ("tools/mirel_invoke", "src/mirel_ai_agent_cli", "reze_debug_host_core/mirel_ai_reze_debug_host"):
        path = os.path.join(build, program)
        if not os.path.exists(path):
            continue
        loaded = libraries(path)
        gui = [name for name in loaded if "gtk" in name or "webkit" in name]
        print("%-40s %3d shared libraries%s" % (program, len(loaded), ", GUI: " + " ".join(gui) if gui else ", no GTK or WebKit"))


if __name__ == "__main__":
    main()
