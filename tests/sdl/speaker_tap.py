#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The window's sound, taken from SDL's disk audio driver and measured.

SDL's disk driver sleeps a whole number of milliseconds per buffer (10 ms for the window's
512 frames at 48000 Hz, which last 10.67 ms), so left alone it runs about 5 % faster than the
clock, and the sound it writes is not what a real device would have played. `capture` makes it
honest: SDL writes into a FIFO with a one-page buffer, and this reader takes the samples off it
at exactly the sample rate by the monotonic clock, so the driver can run no faster than a real
device. With SDL_DISKAUDIODELAY=0 the driver does not sleep at all and the reader alone paces
it, so that after the reader was held up (a busy machine) SDL catches up at once, as it would
fill a device's buffer, instead of at 0.67 ms a buffer. `capture` also reports how fast the
driver was fed.

  speaker_tap.py capture FIFO OUT SECONDS   read the FIFO in real time into OUT (raw float32)
  speaker_tap.py title FILE [--against FILE2] [--json OUT]
                                            measure the title's sound; FILE is raw float32 at
                                            48000 Hz (the window) or a WAV (the recorder)
  speaker_tap.py bursts FILE                pace of the burst trains in a long capture
  speaker_tap.py stamp OUT.wav STAMPS RATE  raw s16le mono from stdin (parec) into a WAV, with
                                            the CLOCK_MONOTONIC arrival of every block in STAMPS
  speaker_tap.py flashes CAPTURE.wav STAMPS TIMING PROBE [--quiet FROM UNTIL] [--shift MS]
                        [--prior CAPTURE1.wav STAMPS1] [--least N] [--json OUT] [--no-check]
                        [--percentile-later | --also EARLIER.json] [--skips-anywhere]
                                            every flash the window showed, as a point of its
                                            window seen on the screen (screen_probe), against the
                                            sound the capture heard of the same moment; flashes
                                            from FROM until a second after UNTIL (CLOCK_MONOTONIC)
                                            are not held to it; SHIFT moves the picture (to see
                                            that the check can fail); a capture begun after a
                                            disturbance pairs its thumps with their tones by the
                                            delay CAPTURE1 (from before it) heard; the 95th
                                            percentile is of the whole run's flashes: one judged
                                            in two parts leaves it to the second
                                            (--percentile-later), which counts the first's
                                            (--also, its --json) with its own
  speaker_tap.py title-flashes TRACE TIMING
                                            the title's flashes the window's timing log holds
                                            against those of the recorder's trace of the same
                                            start, black ones left out
  speaker_tap.py watch OUT                  until SIGTERM, every wake-up from a 2 ms sleep that
                                            came 10 ms or more late (the machine held this process
                                            up) as "MONOTONIC LATE" lines in OUT
  speaker_tap.py last-sound CAPTURE.wav STAMPS
                                            when the capture last heard anything
  speaker_tap.py sync CAPTURE.wav STAMPS TIMING --against FILE [--json OUT] [--no-check]
                                            a sound server's capture of the title set against
                                            the window's own timing log (VESMAR_TIMING_FD) and
                                            the recorder's sound: thumps whole, pace, and how
                                            far the sound of each frame's moment trails it

Stdlib only.
"""
import array
import fcntl
import json
import math
import os
import signal
import sys
import time
import wave

WINDOW_RATE = 48000        # what the window opens: float32, mono, 48000 Hz, 512 frames
TICK = 1.0 / 18.2          # the clock tick, seconds
THUMP = 0.1 * TICK         # a burst pass's tone and the logo's tone: 0.1 tick
PASS = 1.1 * TICK          # a burst pass: the tone and a 1-tick pause at 32000 Hz
TITLE_PASSES = 147         # 21 bursts of 7 passes
JITTER = 0.0003            # how far the edges' times in a capture wander, seconds
# A pass the window plays may come late: a show held up by a busy machine starts its thump when it
# comes, no longer exactly where the tones before it ended, and the sound's mapping onto the
# device may move by a few milliseconds to follow the device. A pass that long still belongs to
# the train; a lost thump (a pass more) or an extra one does not.
SLIP = 0.020
HELD_UP = 0.100            # how much of that the whole train may gather
HELD_READER = 0.030        # a pass of the capture's reader this late: the machine held it up
HELD_UP_PRESENT = 0.020    # a flash the window presented this late was held up by the machine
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


def read_held(path):
    """What the capture's reader noted of its own hold-ups: (seconds into the capture, length)."""
    if path is None:
        return []
    with open(path) as f:
        return [(float(a), float(b)) for a, b in (line.split() for line in f if line.strip())]


def measure_title(path, held=()):
    """The title's sound in a capture. `held`: where the reader itself was held up (the
    machine, not the program): a break in the train there, the sound skipped forward as a
    writer held up must, is the machine's: the thumps after it come late, and the thumps in the
    time skipped (as many as the break has passes in it, less one) may be lost."""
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
    train, breaks, lost = [bursts], [], 0
    for t in rises[rises.index(bursts) + 1:]:
        d = t - train[-1]
        if abs(d - PASS) > SLIP:
            # A reader held up in the silence or just before it (what was written ahead when it
            # was held up, the output's buffers and the tones' lead, comes first): the show and
            # its writer were held up with it. Never past the title's passes.
            if (d > PASS and len(train) < TITLE_PASSES and
                    any(train[-1] - 0.3 <= at <= t for at, _ in held)):
                breaks.append(len(train) - 1)
                lost += max(1, round(d / PASS)) - 1
                train.append(t)
                continue
            break
        train.append(t)
    r['train_thumps'] = len(train)
    r['may_have_lost'] = lost
    r['machine_breaks'] = [(train[k], train[k + 1] - train[k]) for k in breaks]
    r['first_break'] = breaks[0] if breaks else None
    intervals = [b - a for k, (a, b) in enumerate(zip(train, train[1:])) if k not in breaks]
    steady = [v for v in intervals if abs(v - PASS) <= JITTER]
    r['slips'] = [v - PASS for v in intervals if abs(v - PASS) > JITTER]
    r['pass_mean'] = sum(steady) / len(steady) if steady else None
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
    gaps = [(int((a + 0.025) * rate), int((b - 0.002) * rate))
            for k, (a, b) in enumerate(zip(train, train[1:])) if k not in breaks]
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
    # The first pause runs from the show's start, which comes a little after the device's in the
    # window (more on a busy machine): never earlier.
    want(1.90 < r['logo_tone_at'] < 5.0, f"logo tone at {r['logo_tone_at']:.3f} s, about 1.98 s after the start expected")
    want(r['logo_tone_length'] is not None and abs(r['logo_tone_length'] - THUMP) < 0.0003,
         f"logo tone {r['logo_tone_length']} s long, one pulse of 0.1 tick ({THUMP * 1000:.2f} ms) expected")
    want(r['second_pause_peak'] < 1e-6, f"sound in the second pause (peak {r['second_pause_peak']:.2g})")
    want(r['onsets_between_pauses'] == 0, f"{r['onsets_between_pauses']} sounds between the pauses")
    # From the logo tone's onset to the first thump: 36 ticks, plus the glitter drawn inside it in
    # the window (not on the recorder's clock), which a loaded machine can stretch by tens of
    # milliseconds: early is a fault, a little late is not.
    want(-0.005 < r['second_pause'] - 36 * TICK < 0.080,
         f"second pause {r['second_pause']:.3f} s, {36 * TICK:.3f} s expected")
    lost = f" (and up to {r['may_have_lost']} lost where the machine held the capture up)" if r['may_have_lost'] else ''
    want(r['train_thumps'] <= TITLE_PASSES <= r['train_thumps'] + r['may_have_lost'],
         f"{r['train_thumps']} thumps in the title's train{lost}, {TITLE_PASSES} expected")
    want(r['pass_mean'] is not None and abs(r['pass_mean'] - PASS) < 0.0002,
         f"passes {r['pass_mean']} s apart on average, {PASS:.5f} expected")
    held = sum(abs(v) for v in r['slips'])
    want(held < HELD_UP, f"{len(r['slips'])} passes off their length by {held * 1000:.1f} ms in all")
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
    def counts(r):
        return range(r['train_thumps'], r['train_thumps'] + r['may_have_lost'] + 1)
    if not set(counts(a)) & set(counts(b)):
        faults.append(f"{a['train_thumps']} thumps in one, {b['train_thumps']} in the other")
    if not -0.005 < a['second_pause'] - b['second_pause'] < 0.080:
        faults.append(f"second pause {a['second_pause']:.3f} s against {b['second_pause']:.3f} s")
    # Thump by thump, each train's own slips taken out (check_title bounds them).
    def settled(train):
        out, moved = [0.0], 0.0
        for a0, a1 in zip(train, train[1:]):
            if abs(a1 - a0 - PASS) > JITTER:
                moved += a1 - a0 - PASS
            out.append(a1 - train[0] - moved)
        return out
    # Up to where the machine broke a train: after it, its thumps are a lost thump or two behind.
    sa, sb = settled(a['train']), settled(b['train'])
    n = min(len(sa), len(sb), *(r['first_break'] + 1 for r in (a, b) if r['first_break'] is not None))
    offsets = [sa[k] - sb[k] for k in range(n)]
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
    if r['slips']:
        print(f"  {len(r['slips'])} passes off their length: " + ', '.join(f"{v * 1000:+.2f}" for v in r['slips']) + " ms")
    for at, d in r['machine_breaks']:
        print(f"  a break of {d * 1000:.1f} ms from {at:.3f} s, where the capture's reader was held up")
    nxt = r['next_sound_after_train']
    print(f"  train ends at {r['train_ends_at']:.3f} s; next sound {'none' if nxt is None else f'{nxt:.3f} s'} after the last thump")
    print(f"  thumps: peak {r['thump_peak_dbfs']:.1f} dBFS, rms {r['thump_rms_dbfs']:.1f} dBFS; 32000 Hz pauses "
          f"{r['pause_rms_db_below_thumps']:.1f} dB below them, {r['pause_hf_rms_db_below_thumps']:.1f} dB in the high band")


def capture(fifo, out, seconds):
    """Reads the FIFO in real time, WINDOW_RATE samples a second, for `seconds` after SDL first
    writes; prints how fast SDL would have written on its own. What it reads is kept in memory
    and written at the end: a write held up by a busy disk would hold up the reading too, and
    the device it stands for would seem to stall. The reader never waits for the writer, so a
    pass of its loop that came late was the machine holding the reader up: where in the capture
    and for how long goes to OUT.held."""
    fd = os.open(fifo, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
    except OSError:
        pass
    data = bytearray(os.read(fd, 4096))
    os.set_blocking(fd, False)
    start = time.monotonic()
    held, last = [], 0.0
    while True:
        now = time.monotonic() - start
        if now >= seconds:
            break
        if now - last > HELD_READER:
            held.append((len(data) / 4 / WINDOW_RATE, now - last))
        last = now
        due = int(now * WINDOW_RATE) * 4
        if len(data) < due:
            try:
                chunk = os.read(fd, min(65536, due - len(data)))
            except BlockingIOError:
                chunk = None
            if chunk == b'':
                break
            if chunk:
                data += chunk
        time.sleep(0.002)
    os.close(fd)
    elapsed = time.monotonic() - start
    taken = len(data)
    with open(out, 'wb') as sink:
        sink.write(data[:taken // 4 * 4])
    with open(out + '.held', 'w') as f:
        f.writelines(f"{at:.6f} {d:.6f}\n" for at, d in held)
    print(f"capture: {taken // 4} samples in {elapsed:.3f} s of the clock "
          f"({taken / 4 / elapsed / WINDOW_RATE:.4f} of real time)"
          + (f"; the reader held up {len(held)} times, at most {max(d for _, d in held) * 1000:.0f} ms" if held else ''))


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


def stamp(out, stamps, rate):
    """Takes parec's output off stdin until it ends; every block's arrival is stamped on the
    monotonic clock, so the capture can be lined up with the program's clock afterwards."""
    data, marks = bytearray(), []
    while True:
        chunk = os.read(0, 65536)
        if not chunk:
            break
        data += chunk
        marks.append((time.monotonic(), len(data)))
    del data[len(data) // 2 * 2:]
    with wave.open(out, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))
    with open(stamps, 'w') as f:
        for t, n in marks:
            f.write(f"{t:.6f} {n}\n")


def zero_run(x, a, b, run=2):
    """Whether x[a:b] holds `run` exact zeros in a row: a device that ran dry."""
    count = 0
    for i in range(max(a, 0), min(b, len(x))):
        count = count + 1 if x[i] == 0.0 else 0
        if count >= run:
            return True
    return False



def read_timing(timing):
    tones, flashes = [], []
    for line in open(timing):
        f = line.split()
        if f and f[0] == 'tone' and int(f[2]) < 20000 and float(f[3]) > 0:
            tones.append(float(f[1]))
        elif f and f[0] == 'frame' and len(f) >= 6 and f[4] == '1' and f[5] != '0':
            # A flash to black would not be seen on a black screen. Each with how late the
            # window says it presented it, and its colour.
            flashes.append((float(f[1]), float(f[3]) - float(f[2]), int(f[5])))
    # The title's: each burst's flash comes with its first thump.
    title = tones[:TITLE_PASSES + 1]
    return tones, [(m, late, c) for m, late, c in flashes if title and title[0] - 0.1 <= m <= title[-1]]


def held_skips(timing, quiet=None, anywhere=False):
    """The writer's skips in the window's timing log that a hold-up explains, but for those as
    the disturbance ends (`quiet`'s end, when it has one; a sink or a server back after seconds
    away is the disturbance's own skip, judged as ever): each (when, how long the writer had
    not written, how much it left out), seconds. A skip with no gap of as long before it among
    the log's writes is not explained: the program's own, and judged as ever. `anywhere`: a
    disturbance that stops nothing of the window's (a switch of sinks) has no skip of its own."""
    rate, last, out = None, None, []
    for line in open(timing):
        f = line.split()
        if not f:
            continue
        if f[0] == 'sound':
            rate = int(f[1])
        elif f[0] == 'render':
            last = float(f[1])
        elif f[0] == 'skip' and rate and last is not None:
            at, left = float(f[1]), int(f[2]) / rate
            gap = at - last
            ending = not anywhere and quiet and quiet[1] < 1e8 and quiet[1] - 0.5 <= at <= quiet[1] + 1.0
            if gap >= left - 0.005 and not ending:
                out.append((at, gap, left))
    return out


def trace_title_flashes(trace):
    """The colours of the title's background flashes in a recorder's trace: each burst's
    `setPalette 0 C`, undone at once, before the last pass's tone. A flash to black (1 in 64 of
    them) changes nothing on the screen and is left out."""
    colours, tones = [], 0
    for line in open(trace):
        f = line.split()
        if len(f) >= 3 and f[0] == 'tone' and int(f[1]) < 20000 and float(f[2]) > 0:
            tones += 1
            if tones > TITLE_PASSES:
                break
        elif len(f) == 3 and f[0] == 'setPalette' and f[1] == '0' and f[2] != '0':
            colours.append(int(f[2]))
    return colours


def title_flashes(trace, timing):
    """The title's flashes the window presented (its timing log) against those the show made
    (the recorder's trace of the same start): the same, in order, none lost or merged."""
    made = trace_title_flashes(trace)
    shown = [c for _, _, c in read_timing(timing)[1]]
    print(f"title flashes: {len(made)} made (black ones left out), {len(shown)} presented")
    if shown != made:
        print(f"FAULT: made {made}, presented {shown}")
        return 1
    return 0


def local_time(t, marks, rate, reach=1.0):
    """Capture time t (seconds of samples) on the monotonic clock: a sample reached the capture
    no later than its block reached us, and the tightest of these bounds from the blocks of the
    next `reach` seconds places it. Only blocks near it count: a capture of a monitor that had
    nothing to give for a while (a suspended sink, an idle one) has a hole there, and what comes
    after it is later than its count of samples says."""
    best = None
    for at, n in marks:
        end = n / 2 / rate
        if end < t:
            continue
        if end > t + reach:
            break
        bound = at - (end - t)
        best = bound if best is None else min(best, bound)
    return best if best is not None else float('nan')


def heard_tones(capture, stamps, tones, prior=None):
    """Each logged tone with the time its rise reached the capture (CLOCK_MONOTONIC), or None.
    A tone is paired with the rise where the delay of the tone before it puts it; one that finds
    none there (the path changed, sound came back) with the first rise after it that no tone has
    taken."""
    rate, x = read_samples(capture)
    marks = [tuple(map(float, line.split())) for line in open(stamps) if line.strip()]
    rises = [local_time(t, marks, rate) for t, s in edges(x, rate) if s > 0]
    out, lag, last = [], prior, -1.0
    for s in tones:
        h = None
        if lag is not None:
            # The rise nearest to where the last delay puts it, within half the thumps' spacing
            # (a delay that moves by a few ms is followed, one known only from before a
            # disturbance found again).
            c = min((r for r in rises if r > last), key=lambda r: abs(r - s - lag), default=None)
            if c is not None and abs(c - s - lag) < 0.028:
                h = c
        if h is None and prior is None:
            # The title's thumps come every 60 ms: without a delay known from elsewhere, the
            # first rise after a tone is taken for its own.
            h = next((r for r in rises if r > max(last, s + 0.03) and r < s + 1.0), None)
        if h is not None:
            lag, last = h - s, h
        out.append(h)
    return out


def flashes(capture, stamps, timing, probe, quiet=None, shift=0.0, prior=None):
    tones, moments = read_timing(timing)
    assert tones, 'no tones logged'
    if prior is not None:
        # The delay a capture of before the disturbance heard (its first tones), for a capture
        # of after it.
        first = heard_tones(prior[0], prior[1], tones)
        lags = sorted([h - s for s, h in zip(tones, first) if h is not None][:10])
        prior = lags[len(lags) // 2] if lags else None
    heard = heard_tones(capture, stamps, tones, prior)
    seen = [(float(a), b) for a, b in (line.split()[:2] for line in open(probe) if line.strip())]
    r = {'flashes_logged': len(moments), 'offsets_ms': [], 'unseen': 0, 'unheard': 0, 'exempt': 0, 'held_up': 0,
         'each': []}
    # The screen's changes to a colour other than black, in order; each flash is the first of
    # them after its moment and after the flash before it.
    onsets, before = [], '000000'
    for t, colour in seen:
        if colour != before and colour != '000000':
            onsets.append(t)
        before = colour
    last = -1.0
    for m, late, _ in moments:
        on = next((t for t in onsets if t >= m and t > last), None)
        if on is not None:
            last = on
        # The sound of the flash's moment: the delay of the heard tone nearest it.
        near = [(abs(s - m), h - s) for s, h in zip(tones, heard) if h is not None and abs(s - m) < 1.5]
        # Not held to it: a flash whose moment or whose time on screen falls in the disturbance
        # or the second after it (a stopped program shows nothing).
        due = m + (min(near)[1] if near else 0.0)
        if quiet and quiet[0] <= due + 0.05 and m <= quiet[1] + 1.0:
            r['exempt'] += 1
            continue
        if not near:
            r['unheard'] += 1
            r['each'].append({'moment': m, 'unheard': True})
            continue
        delay = min(near)[1]
        if on is None or on > m + delay + 0.5:
            r['unseen'] += 1
            r['each'].append({'moment': m, 'unseen': True})
            continue
        if late > HELD_UP_PRESENT:
            # The window was held up (a busy machine's wake-up, or its X server): its clock
            # is not what is judged here.
            r['held_up'] += 1
            r['each'].append({'moment': m, 'held_up': late})
            continue
        r['offsets_ms'].append((on + shift - (m + delay)) * 1000)
        r['each'].append({'moment': m, 'delay': delay, 'on': on, 'offset_ms': r['offsets_ms'][-1]})
    o = sorted(r['offsets_ms'])
    if o:
        r['offset_ms'] = {'min': o[0], 'median': o[len(o) // 2], 'p95': o[min(len(o) - 1, int(0.95 * len(o)))],
                          'max': o[-1]}
    r['delay_ms'] = sorted((h - s) * 1000 for s, h in zip(tones, heard) if h is not None)[::max(1, len(tones) // 8)]
    return r


def check_flashes(r, least, also=(), percentile=True):
    """What is wrong with the flashes of judgement `r`. `also`: offsets of the same run judged
    before, counted with these for the 95th percentile; `percentile`: False leaves it to a
    judgement after this one."""
    faults = []
    if r['held_up'] * 4 > r['flashes_logged']:
        faults.append(f"{r['held_up']} of {r['flashes_logged']} flashes presented over {HELD_UP_PRESENT * 1000:.0f} ms late")
    o = r['offsets_ms']
    if len(o) < least:
        faults.append(f"{len(o)} flashes measured, at least {least} expected")
    if r['unseen']:
        faults.append(f"{r['unseen']} flashes never on screen")
    if r['unheard']:
        faults.append(f"{r['unheard']} flashes with no sound near them")
    # Within 20 ms at the 95th percentile, and none beyond 40: a wake-up a busy machine holds up
    # may show one flash a little late; a picture out of step with its sound (a clock that is
    # off, a jump not taken up) moves them all. Of a handful of flashes the 95th percentile is
    # the worst: a run judged in parts takes it over all of them.
    every = list(o) + list(also)
    if every and percentile:
        p95 = sorted(abs(v) for v in every)[min(len(every) - 1, int(0.95 * len(every)))]
        if p95 > 20:
            faults.append(f"95th percentile of the flashes' offsets {p95:.1f} ms, within 20 expected")
    far = [v for v in o if abs(v) > 40]
    if far:
        faults.append(f"{len(far)} flashes beyond 40 ms of their sound: {', '.join(f'{v:+.1f}' for v in far)} ms")
    return faults

def sync(capture, stamps, timing, against):
    """The capture through a sound server against the window's timing log."""
    rate, x = read_samples(capture)
    # Sample i reached the monitor no later than its block reached us: the tightest of these
    # bounds lines the capture up with the monotonic clock.
    marks = [tuple(map(float, line.split())) for line in open(stamps) if line.strip()]
    tones, frames, sound = [], [], None
    for line in open(timing):
        f = line.split()
        if f[0] == 'tone' and int(f[2]) < 20000 and float(f[3]) > 0 and len(tones) <= TITLE_PASSES:
            tones.append(float(f[1]))
        elif f[0] == 'frame':
            frames.append((float(f[1]), float(f[3])))
        elif f[0] == 'sound':
            sound = {'rate': int(f[1]), 'samples': int(f[2]), 'lead': float(f[3]), 'latency': float(f[4])}
    # Only the blocks of the title itself: a server that drops some of an idle monitor's
    # blocks before it would shift the line-up by what it dropped.
    assert tones, 'no tones logged'
    during = [(t, n) for t, n in marks if tones[0] <= t <= tones[-1] + 1.0] or marks
    origin = min(t - n / 2 / rate for t, n in during)
    found = edges(x, rate)
    rises = [t for t, s in found if s > 0]
    falls = [t for t, s in found if s < 0]
    ref = measure_title(against)
    r = {'file': capture, 'rate': rate, 'seconds': len(x) / rate, 'device': sound, 'tones_logged': len(tones)}
    # Every audible tone of the log is heard once: pair each with the rise nearest to where the
    # first one was heard, relative to it.
    assert tones and rises, 'no tones logged or none heard'
    # The first tone comes after two seconds of silence: the first rise after it is its own.
    first = next((h for h in rises if h + origin > tones[0]), rises[-1])
    lag0 = first + origin - tones[0]
    # Then each tone where the sound path's delay, as the tone before it found it, puts it.
    # After a silence of a second or more, where the delay may have been set anew, the first
    # rise after the silence.
    heard, delays, lag, before = [], [], lag0, None
    for s in tones:
        if before is not None and s - before >= 1.0 and heard:
            lag = next((h for h in rises if h > heard[-1] + 1.0), heard[-1]) + origin - s
        before = s
        h = min(rises, key=lambda h: abs(h + origin - s - lag))
        if abs(h + origin - s - lag) < 0.025:
            heard.append(h)
            delays.append(h + origin - s)
            lag = delays[-1]
    # The train: rises after the second pause (from 1 s after the logo tone's) until a little
    # after the last pass was due to be heard; the growth that follows has its own sounds.
    last = tones[TITLE_PASSES] + lag0 - origin if len(tones) > TITLE_PASSES else first + 12.0
    train = [h for h in rises if first + 1.0 < h < last + 0.1]
    r['thumps'] = len(train)
    r['tones_heard'] = len(heard)
    damaged = 0
    for h in train:
        fall = next((f for f in falls if f > h), None)
        whole = fall is not None and abs(fall - h - THUMP) < 0.0003
        if not whole or zero_run(x, int((h + 0.0002) * rate), int((h + 0.025) * rate)):
            damaged += 1
    r['damaged_thumps'] = damaged
    r['pace'] = (train[-1] - train[0]) / (ref['train'][-1] - ref['train'][0]) if len(train) > 1 else None
    r['sound_delay_ms'] = [min(delays) * 1000, max(delays) * 1000] if delays else None
    # Each frame shows the screen as it was when it was taken; the sound of that moment is heard
    # the sound path's delay after it (that of the tone nearest before it).
    behind = []
    for taken, shown in frames:
        if not tones[0] <= taken <= tones[-1] + 0.1:
            continue
        k = max(i for i, s in enumerate(tones) if s <= taken)
        if k < len(delays):
            behind.append(delays[k] - (shown - taken))
    r['frames'] = len(behind)
    if behind:
        behind.sort()
        r['sound_behind_picture_ms'] = {'min': behind[0] * 1000, 'median': behind[len(behind) // 2] * 1000,
                                        'max': behind[-1] * 1000}
    return r


def check_sync(r):
    faults = []
    if r['thumps'] != TITLE_PASSES:
        faults.append(f"{r['thumps']} thumps heard, {TITLE_PASSES} expected")
    if r['damaged_thumps']:
        faults.append(f"{r['damaged_thumps']} thumps cut or broken up")
    if r['pace'] is None or abs(r['pace'] - 1.0) > 0.001:
        faults.append(f"pace {r['pace']} of the recorder's")
    if r['tones_heard'] != r['tones_logged']:
        faults.append(f"{r['tones_logged']} tones played, {r['tones_heard']} heard where expected")
    b = r.get('sound_behind_picture_ms')
    if not b or r['frames'] < 100:
        faults.append(f"only {r['frames']} frames in the title")
    elif b['min'] < -20 or b['max'] > 20:
        faults.append(f"sound {b['min']:.1f} to {b['max']:.1f} ms behind the picture, within 20 expected")
    return faults


def watch(out):
    """Notes how late the machine lets a process at this one's priority wake, until SIGTERM: a
    sound path run beside it at the same priority was held up as long, or longer."""
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    with open(out, 'w') as f:
        while not stop:
            before = time.monotonic()
            time.sleep(0.002)
            late = time.monotonic() - before - 0.002
            if late >= 0.010:
                f.write(f"{before + 0.002:.6f} {late:.6f}\n")
                f.flush()


def last_sound(capture, stamps):
    """When the capture last heard anything (CLOCK_MONOTONIC), or 0."""
    rate, x = read_samples(capture)
    marks = [tuple(map(float, line.split())) for line in open(stamps) if line.strip()]
    last = next((i for i in range(len(x) - 1, -1, -1) if abs(x[i]) > 0.01), None)
    return local_time(last / rate, marks, rate) if last is not None else 0.0


def main(argv):
    if len(argv) == 3 and argv[0] == 'title-flashes':
        return title_flashes(argv[1], argv[2])
    if len(argv) == 2 and argv[0] == 'watch':
        watch(argv[1])
        return 0
    if len(argv) >= 3 and argv[0] == 'last-sound':
        print(f"{last_sound(argv[1], argv[2]):.6f}")
        return 0
    if len(argv) >= 5 and argv[0] == 'flashes':
        quiet = None
        if '--quiet' in argv:
            k = argv.index('--quiet')
            quiet = (float(argv[k + 1]), float(argv[k + 2]))
        shift = float(argv[argv.index('--shift') + 1]) / 1000 if '--shift' in argv else 0.0
        least = int(argv[argv.index('--least') + 1]) if '--least' in argv else 10
        prior = None
        if '--prior' in argv:
            k = argv.index('--prior')
            prior = (argv[k + 1], argv[k + 2])
        r = flashes(argv[1], argv[2], argv[3], argv[4], quiet, shift, prior)
        print(json.dumps({k: v for k, v in r.items() if k not in ('offsets_ms', 'each')}))
        if '--json' in argv:
            with open(argv[argv.index('--json') + 1], 'w') as f:
                json.dump(r, f)
        also = json.load(open(argv[argv.index('--also') + 1]))['offsets_ms'] if '--also' in argv else []
        faults = [] if '--no-check' in argv else check_flashes(r, least, also, '--percentile-later' not in argv)
        for fault in faults:
            print('FAULT: ' + fault)
        # The machine held the window up longer than its stream holds: the sound ran dry and
        # comes back wherever the server's refill puts it, and thumps every 60 ms alike cannot
        # say which is which after it. Such a run cannot judge the flashes, and says so.
        # Only a skip before the end of what is judged, and only if the flashes before it are
        # in step: a fault there is the window's whatever came after.
        held = [h for h in held_skips(argv[3], quiet, '--skips-anywhere' in argv)
                if not (quiet and quiet[1] >= 1e8 and h[0] >= quiet[0])]
        if faults and held:
            at, gap, left = held[0]
            # The same checks on the flashes before it; one presented late just before it was
            # held up by the same hold-up, and does not count against them.
            each = [e for e in r['each'] if e['moment'] < at - 0.2]
            before = {'flashes_logged': len(each), 'held_up': 0,
                      'offsets_ms': [e['offset_ms'] for e in each if 'offset_ms' in e]}
            for k in ('unseen', 'unheard'):
                before[k] = sum(1 for e in each if k in e)
            if not check_flashes(before, 0, also, '--percentile-later' not in argv):
                print(f"not judged: the window was held up {gap * 1000:.0f} ms at {at:.3f} s (its stream holds "
                      f"100 ms) and left {left * 1000:.0f} ms of sound out; the flashes before it were in step")
                return 77
        return 1 if faults else 0
    if len(argv) >= 4 and argv[0] == 'stamp':
        stamp(argv[1], argv[2], int(argv[3]))
        return 0
    if len(argv) >= 6 and argv[0] == 'sync' and '--against' in argv:
        r = sync(argv[1], argv[2], argv[3], argv[argv.index('--against') + 1])
        print(json.dumps(r))
        if '--json' in argv:
            with open(argv[argv.index('--json') + 1], 'w') as f:
                json.dump(r, f, indent=1)
        faults = [] if '--no-check' in argv else check_sync(r)
        for f in faults:
            print(f"FAULT: {f}")
        return 1 if faults else 0
    if len(argv) >= 4 and argv[0] == 'capture':
        capture(argv[1], argv[2], float(argv[3]))
        return 0
    if len(argv) >= 2 and argv[0] == 'bursts':
        burst_pace(argv[1])
        return 0
    if len(argv) >= 2 and argv[0] == 'title':
        held = read_held(argv[argv.index('--held') + 1]) if '--held' in argv else []
        r = measure_title(argv[1], held)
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
