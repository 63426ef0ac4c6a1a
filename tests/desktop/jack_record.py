#!/usr/bin/python3
"""Records a JACK output port with the server's frame times, as a sound server's monitor would be
recorded: STEM.raw gets the samples (16-bit mono), and STEM.idx one line a period, "WALL_NS
TOTAL_BYTES", the wall time (ns) at which the period's last frame was due and the bytes recorded
so far, so that every sample is placed in wall time by the server's own clock, not by when this
client happened to run. It connects to PORT as soon as that port appears and records until it is
ended by SIGTERM or SIGINT.

    jack_record.py PORT STEM
"""
import bisect
import ctypes
import signal
import sys
import threading
import time

import jack
import numpy

port_name, stem = sys.argv[1], sys.argv[2]
client = jack.Client("cgapiano-recorder", no_start_server=True)
# The frame time of a period as the server's own clock has it: not among the module's functions.
libjack = ctypes.CDLL("libjack.so.0")
libjack.jack_frames_to_time.restype = ctypes.c_uint64
libjack.jack_frames_to_time.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
client_ptr = int(jack._ffi.cast("uintptr_t", client._ptr))


def frames_to_time(frames):
    return libjack.jack_frames_to_time(client_ptr, frames & 0xFFFFFFFF)

inport = client.inports.register("in")
periods = []  # (the server's time at which the period's end is due, in microseconds; samples)
done = threading.Event()


@client.set_process_callback
def process(frames):
    periods.append((frames_to_time(client.last_frame_time + frames), inport.get_array().copy()))


@client.set_shutdown_callback
def shutdown(status, reason):
    done.set()


def wall_offset():
    """(the server's time in microseconds, wall time less it in ns), read between two readings of
    the wall clock. The server keeps its own clock, which the wall clock is slewed against."""
    before = time.clock_gettime_ns(time.CLOCK_REALTIME)
    usecs = frames_to_time(client.frame_time)
    after = time.clock_gettime_ns(time.CLOCK_REALTIME)
    return usecs, (before + after) // 2 - usecs * 1000


for sig in (signal.SIGTERM, signal.SIGINT):
    signal.signal(sig, lambda *_: done.set())

with client:
    offsets = [wall_offset()]
    connected = False
    looks = 0
    while not done.wait(0.005):
        looks += 1
        if looks % 100 == 0:
            offsets.append(wall_offset())
        if not connected and client.get_ports(port_name):
            try:
                client.connect(port_name, inport)
                connected = True
            except jack.JackError:
                pass
    offsets.append(wall_offset())
    rate = client.samplerate
    taken = list(periods)
    at = [usecs for usecs, _ in offsets]

    def offset(usecs):  # the wall clock's offset taken nearest that moment
        k = min(bisect.bisect_left(at, usecs), len(at) - 1)
        if k > 0 and usecs - at[k - 1] < at[k] - usecs:
            k -= 1
        return offsets[k][1]

    with open(stem + ".raw", "wb") as raw, open(stem + ".idx", "w") as idx:
        total = 0
        for end_usecs, samples in taken:
            pcm = numpy.clip(numpy.round(samples * 32768), -32768, 32767).astype("<i2")
            raw.write(pcm.tobytes())
            total += pcm.nbytes
            idx.write("%d %d\n" % (end_usecs * 1000 + offset(end_usecs), total))
    print("recorded %d periods at %d Hz; the wall clock moved %.3f ms against the server's" %
          (len(taken), rate, (offsets[-1][1] - offsets[0][1]) / 1e6))
