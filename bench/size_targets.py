#!/usr/bin/env python3
# Size searches with targets not taken from the program's sizes: fixed
# fractions of each photo's PNG file size. Not run by CI.
#
#   size_targets.py LMDEV FOLDER jpeg|gif [N]
#
# Runs `lmdev size-search` on the first N photos of FOLDER (all by default)
# and prints how many results lie above the target, the worst overshoot, how
# many land within 3 % below it, and the mean trials. A result further below
# is checked against its neighbour value (written with `lmdev optimise`): when
# that is above the target, or the value is the scale's end, no value reaches
# the window and the search could do no better.
import os, re, subprocess, sys, tempfile

lmdev, folder, fmt = sys.argv[1], sys.argv[2], sys.argv[3]
limit = int(sys.argv[4]) if len(sys.argv) > 4 else 1 << 30
fractions = {'jpeg': [1 / 11, 1 / 17, 1 / 29], 'gif': [1 / 3.3, 1 / 5.7]}[fmt]
top = {'jpeg': 100, 'gif': 256}[fmt]
scratch = tempfile.mkdtemp()
env = dict(os.environ, QLM_REGISTRY_DIR=scratch + '/registry', QLM_TEMP_DIR=scratch)


def size_at(path, value):
    out = os.path.join(scratch, 'neighbour.' + ('jpg' if fmt == 'jpeg' else 'gif'))
    fields = ['--quality', str(value), '--quality2', str(value)] if fmt == 'jpeg' \
        else ['--colours', str(value)]
    subprocess.run([lmdev, 'optimise', path, out, '--format', fmt] + fields, env=env,
                   capture_output=True)
    return os.path.getsize(out)


n = above = within = unreachable = trials = 0
worst = 0.0
for name in sorted(os.listdir(folder))[:limit]:
    path = os.path.join(folder, name)
    for f in fractions:
        target = int(os.path.getsize(path) * f)
        out = subprocess.run([lmdev, 'size-search', path, '--format', fmt, '--target', str(target)],
                             capture_output=True, text=True, env=env).stdout
        m = re.search(r'value=(\d+) size=(\d+) trials=(\d+)', out)
        if not m:
            print('failed', name, target, out)
            continue
        value, size, t = int(m.group(1)), int(m.group(2)), int(m.group(3))
        n += 1
        trials += t
        if size > target:
            above += 1
            worst = max(worst, (size - target) / target * 100)
        elif size >= target * 0.97:
            within += 1
        elif value == top or size_at(path, value + 1) > target:
            unreachable += 1
print(f'{fmt} {folder}: {n} searches, above the target {above} (worst +{worst:.1f} %), '
      f'within 3 % below {within}, further below with no value in reach {unreachable}, '
      f'trials {trials / max(n, 1):.2f} on average')
