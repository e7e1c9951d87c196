#!/usr/bin/env python3
"""The window's sound, taken from SDL's disk audio driver and measured.

SDL's disk driver sleeps a whole number of milliseconds per buffer (10 ms for the window's
512 frames at 48000 Hz, which last 10.67 ms), so left alone it runs about 5 % faster than the
clock, and the sound it writes is not what a real device would have played. `capture` makes it
honest: SDL writes into a FIFO with a one-page buffer, and this reader takes the samples off it
at exactly the sample rate by the monotonic clock, so the driver can run no faster than a real
device. `capture` also reports how fast the driver was fed.

  speaker_tap.py capture FIFO OUT SECONDS   read the FIFO in real time into OUT (raw float32)
  speaker_tap.py title FILE [--against FILE2] [--json OUT]
                                            measure the title's sound; FILE is raw float32 at
                                            48000 Hz (the window) or a WAV (the recorder)
  speaker_tap.py bursts FILE                pace of the burst trains in a long capture

Stdlib only.
"""
import array
import fcntl
import json
import math
import os
import sys
import time
import wave

WINDOW_RATE = 48000        # what the window opens: float32, mono, 48000 Hz, 512 frames
TICK = 1.0 / 18.2          # the clock tick, seconds
THUMP = 0.1 * TICK         # a burst pass's tone and the logo's tone: 0.1 tick
PASS = 1.1 * TICK          # a burst pass: the tone and a 1-tick pause at 32000 Hz
TITLE_PASSES = 147         # 21 bursts of 7 passes
F_SETPIPE_SZ = 1031


def read_samples(path):
    if path.endswith('.wav'):
        with wave.open(path, 'rb') as w:
            assert w.getsampwidth() == 2 and w.getnchannels() == 1, 'mono 16-bit WAV expected'
            rate = w.getframerate()
            pcm = array.array('h')
            pcm.frombytes(w.readframes(w.getnframes()))
        return rate, array.array('f', (v / 32768.0 for v in pcm))
    samples = array.array('f')
    with open(path, 'rb') as f:
        samples.frombytes(f.read())
    return WINDOW_RATE, samples


def edges(x, rate, threshold=0.15):
    """Steps of the speaker line: (time, +1 rising / -1 falling). A step of the line is a jump of
    the cone's output by about 0.5 within two samples; its time is where the jump is steepest."""
    found = []
    i, n = 2, len(x)
    refractory = int(rate * 0.001)
    while i < n:
        d = x[i] - x[i - 2]
        if abs(d) > threshold:
            sign = 1 if d > 0 else -1
            best, at = abs(d), i
            j = i + 1
            while j < min(n, i + refractory):
                dj = (x[j] - x[j - 2]) * sign
                if dj > best:
                    best, at = dj, j
                j += 1
            found.append(((at - 1) / rate, sign))
            i = j
        else:
            i += 1
    return found


def level_db(value, reference):
    if value <= 0.0:
        return -200.0
    return 20.0 * math.log10(value / reference)


def rms(x, a, b, hf=False):
    a, b = max(a, 2), min(b, len(x))
    if b <= a:
        return 0.0
    total = 0.0
    for i in range(a, b):
        v = x[i] - 2.0 * x[i - 1] + x[i - 2] if hf else x[i]
        total += v * v
    return math.sqrt(total / (b - a))


def measure_title(path):
    rate, x = read_samples(path)
    found = edges(x, rate)
    rises = [t for t, s in found if s > 0]
    falls = [t for t, s in found if s < 0]
    assert rises, 'no sound at all'
    r = {'file': path, 'rate': rate, 'seconds': len(x) / rate}
    # The first pause: nothing at all before the logo's tone (an edge's smoothing reaches
    # 32 samples ahead of it).
    first = rises[0]
    r['logo_tone_at'] = first
    r['first_pause_peak'] = max((abs(v) for v in x[:max(0, int((first - 0.001) * rate))]), default=0.0)
    width = [f - first for f in falls if f > first]
    r['logo_tone_length'] = width[0] if width else None
    # The second pause: the logo tone's thump dies away within 0.1 s, then nothing.
    second = [t for t in rises if t > first + 0.010]
    assert second, 'no bursts after the logo tone'
    bursts = second[0]
    r['bursts_at'] = bursts
    r['second_pause'] = bursts - first
    r['second_pause_peak'] = max((abs(v) for v in x[int((first + 0.1) * rate):int((bursts - 0.001) * rate)]), default=0.0)
    r['onsets_between_pauses'] = len([t for t in rises if first < t < bursts])
    # The title's train: thumps one pass apart.
    train = [bursts]
    for t in rises[rises.index(bursts) + 1:]:
        if abs(t - train[-1] - PASS) > 0.003:
            break
        train.append(t)
    r['train_thumps'] = len(train)
    intervals = [b - a for a, b in zip(train, train[1:])]
    r['pass_mean'] = sum(intervals) / len(intervals) if intervals else None
    r['pass_min'] = min(intervals, default=None)
    r['pass_max'] = max(intervals, default=None)
    after = [t for t in rises if t > train[-1] + 0.001]
    r['next_sound_after_train'] = after[0] - train[-1] if after else None
    lengths = []
    for t in train:
        nxt = next((f for f in falls if f > t), None)
        if nxt is not None:
            lengths.append(nxt - t)
    r['thump_length_min'] = min(lengths)
    r['thump_length_max'] = max(lengths)
    # Levels: the thumps' first 10 ms against what lies between them, where the 1-tick pauses
    # at 32000 Hz play (from 25 ms after a thump, when its cone has swung back, to 2 ms before
    # the next). "hf" is the signal's second difference, which passes what a 32000 Hz square
    # wave would leave at 48000 Hz (it folds to 16000 Hz) 3 times over and the cone's slow
    # swing back hardly at all.
    peak = max(abs(x[i]) for t in train for i in range(int(t * rate), int((t + 0.010) * rate)))
    thump = math.sqrt(sum(rms(x, int(t * rate), int((t + 0.010) * rate)) ** 2 for t in train) / len(train))
    gaps = [(int((a + 0.025) * rate), int((b - 0.002) * rate)) for a, b in zip(train, train[1:])]
    gap = math.sqrt(sum(rms(x, a, b) ** 2 for a, b in gaps) / len(gaps))
    gap_hf = math.sqrt(sum(rms(x, a, b, hf=True) ** 2 for a, b in gaps) / len(gaps))
    r['thump_peak_dbfs'] = level_db(peak, 1.0)
    r['thump_rms_dbfs'] = level_db(thump, 1.0)
    r['pause_rms_db_below_thumps'] = -level_db(gap, thump)
    r['pause_hf_rms_db_below_thumps'] = -level_db(gap_hf, thump)
    r['train_ends_at'] = train[-1] + PASS
    r['train'] = train
    return r


def check_title(r):
    """What the title's sound must be; returns the list of faults."""
    faults = []

    def want(ok, what):
        if not ok:
            faults.append(what)

    want(r['first_pause_peak'] == 0.0, f"sound in the first pause (peak {r['first_pause_peak']:.2g})")
    want(1.90 < r['logo_tone_at'] < 2.60, f"logo tone at {r['logo_tone_at']:.3f} s, about 1.98 s after the start expected")
    want(r['logo_tone_length'] is not None and abs(r['logo_tone_length'] - THUMP) < 0.0003,
         f"logo tone {r['logo_tone_length']} s long, one pulse of 0.1 tick ({THUMP * 1000:.2f} ms) expected")
    want(r['second_pause_peak'] < 1e-6, f"sound in the second pause (peak {r['second_pause_peak']:.2g})")
    want(r['onsets_between_pauses'] == 0, f"{r['onsets_between_pauses']} sounds between the pauses")
    # From the logo tone's onset to the first thump: 36 ticks, plus the glitter drawn inside it in
    # the window (not on the recorder's clock), which a loaded machine can stretch by tens of
    # milliseconds: early is a fault, a little late is not.
    want(-0.005 < r['second_pause'] - 36 * TICK < 0.080,
         f"second pause {r['second_pause']:.3f} s, {36 * TICK:.3f} s expected")
    want(r['train_thumps'] == TITLE_PASSES, f"{r['train_thumps']} thumps in the title's train, {TITLE_PASSES} expected")
    want(r['pass_mean'] is not None and abs(r['pass_mean'] - PASS) < 0.0002,
         f"passes {r['pass_mean']} s apart on average, {PASS:.5f} expected")
    want(abs(r['thump_length_min'] - THUMP) < 0.0003 and abs(r['thump_length_max'] - THUMP) < 0.0003,
         f"thumps {r['thump_length_min'] * 1000:.2f} to {r['thump_length_max'] * 1000:.2f} ms long, "
         f"{THUMP * 1000:.2f} expected")
    want(-12.0 < r['thump_peak_dbfs'] < -3.0, f"thump peak {r['thump_peak_dbfs']:.1f} dBFS")
    want(r['pause_hf_rms_db_below_thumps'] > 60.0,
         f"the 32000 Hz pauses are {r['pause_hf_rms_db_below_thumps']:.1f} dB below the thumps in the high band")
    return faults


def compare(a, b):
    """The window's run against the recorder's: the same shape, whatever the seeds."""
    faults = []
    if a['train_thumps'] != b['train_thumps']:
        faults.append(f"{a['train_thumps']} thumps in one, {b['train_thumps']} in the other")
    if not -0.005 < a['second_pause'] - b['second_pause'] < 0.080:
        faults.append(f"second pause {a['second_pause']:.3f} s against {b['second_pause']:.3f} s")
    n = min(len(a['train']), len(b['train']))
    offsets = [(a['train'][k] - a['train'][0]) - (b['train'][k] - b['train'][0]) for k in range(n)]
    worst = max((abs(o) for o in offsets), default=0.0)
    if worst > 0.002:
        faults.append(f"thump {max(range(n), key=lambda k: abs(offsets[k]))} is {worst * 1000:.2f} ms off the recorder's")
    return faults, worst


def show(r, label):
    print(f"{label}: {r['file']} ({r['rate']} Hz, {r['seconds']:.2f} s)")
    print(f"  first pause: peak {r['first_pause_peak']:.3g}; logo tone at {r['logo_tone_at']:.4f} s, "
          f"{r['logo_tone_length'] * 1000:.3f} ms long")
    print(f"  second pause: {r['second_pause'] * 1000:.1f} ms, peak after the thump's fall {r['second_pause_peak']:.3g}")
    print(f"  bursts from {r['bursts_at']:.4f} s: {r['train_thumps']} thumps, passes {r['pass_mean'] * 1000:.3f} ms "
          f"apart ({r['pass_min'] * 1000:.3f} to {r['pass_max'] * 1000:.3f}); each {r['thump_length_min'] * 1000:.3f} "
          f"to {r['thump_length_max'] * 1000:.3f} ms long")
    nxt = r['next_sound_after_train']
    print(f"  train ends at {r['train_ends_at']:.3f} s; next sound {'none' if nxt is None else f'{nxt:.3f} s'} after the last thump")
    print(f"  thumps: peak {r['thump_peak_dbfs']:.1f} dBFS, rms {r['thump_rms_dbfs']:.1f} dBFS; 32000 Hz pauses "
          f"{r['pause_rms_db_below_thumps']:.1f} dB below them, {r['pause_hf_rms_db_below_thumps']:.1f} dB in the high band")


def capture(fifo, out, seconds):
    """Reads the FIFO in real time, WINDOW_RATE samples a second, for `seconds` after SDL first
    writes; prints how fast SDL would have written on its own."""
    fd = os.open(fifo, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
    except OSError:
        pass
    sink = open(out, 'wb')
    first = os.read(fd, 4096)
    start = time.monotonic()
    sink.write(first)
    taken = len(first)
    while True:
        now = time.monotonic() - start
        if now >= seconds:
            break
        due = int(now * WINDOW_RATE) * 4
        if taken < due:
            chunk = os.read(fd, min(65536, due - taken))
            if not chunk:
                break
            sink.write(chunk)
            taken += len(chunk)
        time.sleep(0.002)
    os.close(fd)
    sink.truncate(taken // 4 * 4)
    sink.close()
    elapsed = time.monotonic() - start
    print(f"capture: {taken // 4} samples in {elapsed:.3f} s of the clock "
          f"({taken / 4 / elapsed / WINDOW_RATE:.4f} of real time)")


def burst_pace(path):
    """A long capture: the trains of burst thumps, and how far apart their passes are."""
    rate, x = read_samples(path)
    rises = [t for t, s in edges(x, rate) if s > 0]
    trains, current = [], [rises[0]] if rises else []
    for t in rises[1:]:
        if abs(t - current[-1] - PASS) < 0.003:
            current.append(t)
        else:
            if len(current) >= 20:
                trains.append(current)
            current = [t]
    if len(current) >= 20:
        trains.append(current)
    intervals = [b - a for tr in trains for a, b in zip(tr, tr[1:])]
    late = [b - a - PASS for tr in trains for a, b in zip(tr, tr[1:])]
    result = {'seconds': len(x) / rate, 'onsets': len(rises), 'trains': len(trains),
              'train_lengths': [len(t) for t in trains],
              'pass_mean': sum(intervals) / len(intervals) if intervals else None,
              'pace': (sum(intervals) / len(intervals)) / PASS if intervals else None,
              'worst_pass_error': max((abs(v) for v in late), default=None)}
    print(json.dumps(result))
    return result


def main(argv):
    if len(argv) >= 4 and argv[0] == 'capture':
        capture(argv[1], argv[2], float(argv[3]))
        return 0
    if len(argv) >= 2 and argv[0] == 'bursts':
        burst_pace(argv[1])
        return 0
    if len(argv) >= 2 and argv[0] == 'title':
        r = measure_title(argv[1])
        show(r, 'title')
        faults = check_title(r)
        if '--against' in argv:
            other = measure_title(argv[argv.index('--against') + 1])
            show(other, 'against')
            faults += [f'against: {f}' for f in check_title(other)]
            more, worst = compare(r, other)
            print(f"  the two trains agree thump by thump within {worst * 1000:.3f} ms")
            faults += more
        if '--json' in argv:
            with open(argv[argv.index('--json') + 1], 'w') as f:
                json.dump({k: v for k, v in r.items() if k != 'train'}, f, indent=1)
        for f in faults:
            print(f"FAULT: {f}")
        return 1 if faults else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
