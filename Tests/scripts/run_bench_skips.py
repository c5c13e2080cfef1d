#!/usr/bin/env python3
"""scripts/run-bench against benchmark programs that write Google Benchmark's JSON as version 1.7 does:
a pair whose one side skipped (SkipWithError: error_occurred, zero times) makes the run fail and names
the reason instead of printing a ratio of zero; whole pairs still give their ratio and pass.

    run_bench_skips.py SOURCE_DIR
"""
import json
import os
import stat
import subprocess
import sys
import tempfile

FAKE = r'''#!/usr/bin/env python3
import json, sys
out = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_out=")][0]
open(out, "w").write(%r)
'''


def median(name, ms, cpu_ms=None, unit="ms"):
    return {"name": name + "_median", "run_name": name, "run_type": "aggregate", "aggregate_name": "median",
            "real_time": ms, "cpu_time": ms if cpu_ms is None else cpu_ms, "time_unit": unit}


def skipped(name, why):
    # What 1.7 writes for each repetition of a benchmark that called SkipWithError (no aggregates).
    return [{"name": name, "run_name": name, "run_type": "iteration", "repetitions": 3, "repetition_index": i,
             "real_time": 0, "time_unit": "ms", "error_occurred": True, "error_message": why} for i in range(3)]


def run(source, benchmarks):
    with tempfile.TemporaryDirectory() as build:
        os.makedirs(os.path.join(build, "bench"))
        program = os.path.join(build, "bench", "bench_fake")
        with open(program, "w") as f:
            f.write(FAKE % json.dumps({"benchmarks": benchmarks}))
        os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)
        done = subprocess.run([os.path.join(source, "scripts", "run-bench"), build, "3"], capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stdout


def main():
    source = sys.argv[1]
    failures = []
    cases = [
        # (what, benchmarks, exit wanted, lines wanted, lines not wanted)
        ("whole pairs", [median("BM_B", 4.0), median("BM_B_Baseline", 2.0)], 0, ["ratio BM_B: 2.00"], []),
        ("the code side skipped", skipped("BM_A", "no GL context") + [median("BM_A_Baseline", 2.0)] +
         [median("BM_B", 4.0), median("BM_B_Baseline", 2.0)], 1,
         ["ratio BM_A: none, a side skipped (no GL context)", "ratio BM_B: 2.00"], ["ratio BM_A: 0.00"]),
        ("the baseline skipped", [median("BM_C", 3.0)] + skipped("BM_C_Baseline", "no reference"), 1,
         ["ratio BM_C: none, a side skipped (no reference)"], ["ratio BM_C: inf", "ratio BM_C: no baseline"]),
        ("a lone benchmark skipped", skipped("BM_D", "not here"), 0, ["BM_D", "skipped: not here"], []),
        # MeasureProcessCPUTime names the benchmark ".../process_time": its processor time is compared too,
        # each side in its own unit; a pair of real times alone has no such figure.
        ("a pair of process times", [median("BM_P/process_time/real_time", 3.0, cpu_ms=1.0),
                                     median("BM_P_Baseline/process_time/real_time", 1500.0, cpu_ms=2000.0, unit="us"),
                                     median("BM_Q/real_time", 2.0, cpu_ms=1.0), median("BM_Q_Baseline/real_time", 1.0)],
         0, ["ratio BM_P/process_time/real_time: 2.00 (processor time 0.50)", "ratio BM_Q/real_time: 2.00\n"],
         ["ratio BM_Q/real_time: 2.00 (processor"]),
    ]
    for what, benchmarks, code, wanted, unwanted in cases:
        got, out = run(source, benchmarks)
        if got != code:
            failures.append(f"{what}: exit {got}, wanted {code}\n{out}")
        for line in wanted:
            if line not in out:
                failures.append(f"{what}: no '{line}' in\n{out}")
        for line in unwanted:
            if line in out:
                failures.append(f"{what}: '{line}' in\n{out}")
    for f in failures:
        print(f)
    print(f"{len(cases) - len({f.split(':')[0] for f in failures})} passed, {len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
