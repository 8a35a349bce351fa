#!/usr/bin/env python3
"""The end-to-end check against YARA on the same files and the same list, one core, whole
process (reading, views, matching; YARA's rule compilation and ours both counted):
  yara_compare.py SIGNATURE_SCAN FOLDER...
SIGNATURE_SCAN is webguard/bench/signature_scan of a Release build; the list is
standins/scriptviruslib/signatures.txt written as YARA rules by yara_rules.py. Each tool runs
twice over the folders (the first run also warms the page cache) and the second run's CPU
seconds are compared. Prints both and the ratio."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def cpu_seconds(command):
    """User plus system CPU of one run of command and its children, and its output."""
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(proc.pid, 0)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("%s failed: %s" % (command[0], text[-500:]))
    return usage.ru_utime + usage.ru_stime, text


def main():
    scanner, folders = sys.argv[1], sys.argv[2:]
    if not folders:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as work:
        rules = os.path.join(work, "rules.yar")
        subprocess.run([sys.executable, os.path.join(HERE, "yara_rules.py"),
                        os.path.join(ROOT, "standins", "scriptviruslib", "signatures.txt"), rules], check=True)
        files = sum(len(names) for folder in folders for _, _, names in os.walk(folder))
        megabytes = sum(os.path.getsize(os.path.join(d, n)) for folder in folders
                        for d, _, names in os.walk(folder) for n in names
                        if os.path.isfile(os.path.join(d, n))) / 1e6
        ours = yara = None
        for _ in range(2):
            ours, ours_out = cpu_seconds(["taskset", "-c", "0", scanner] + folders)
            yara, yara_out = cpu_seconds(["taskset", "-c", "0", "sh", "-c",
                                          'for f in "$@"; do yara -w -p 1 -r "$0" "$f" || exit 2; done',
                                          rules] + folders)
        flagged = ours_out.strip().splitlines()[-1]
        yara_files = len({line.split(" ", 1)[1] for line in yara_out.splitlines() if " " in line})
    print("files %d, %.0f MB" % (files, megabytes))
    print("| scanner | CPU s | MB/s |\n|---|---:|---:|")
    print("| signature_scan (%s) | %.2f | %.0f |" % (flagged, ours, megabytes / ours))
    print("| yara %s, same list (%d files matched) | %.2f | %.0f |" % (
        subprocess.run(["yara", "--version"], capture_output=True, text=True).stdout.strip(), yara_files, yara,
        megabytes / yara))
    print("ratio (yara / signature_scan): %.2fx" % (yara / ours))


if __name__ == "__main__":
    main()
