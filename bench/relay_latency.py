"""From A's send to B's receipt through the Release server over loopback, in server
frames (1/"Dedicated Target Rate", 512 a second): a chat line (never held by the
scheduler) and car states. Not part of the test run:

    SW_BINARY_DIR=build/release SW_SOURCE_DIR=. python3 bench/relay_latency.py

The waits the transport and the scheduler fix are printed beside the figures: the
transport's network pass runs at most 128 times a second on each side (up to 4 frames
each), and a car state waits for its client's send period. The goal: the server adds
at most 2 frames beyond them. Chat lines go out at 2.5 a second, under the host's
chat pacing (3 a second after a burst of 6), so none is held or dropped."""
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import raw_client as rc  # noqa: E402
from sample_host import sample_host  # noqa: E402

FRAME = 1.0 / 512
PASSWORD = b"pw42"
SMOKE = os.environ.get("SW_BENCH_SMOKE") == "1"  # CI's start-up check: the smallest run
SAMPLES = 10 if SMOKE else 300
CHAT_SAMPLES = 3 if SMOKE else 60
CHAT_INTERVAL = 0.4  # seconds between chat lines: under the pacing's 3 a second


class TimedClient(rc.Client):
    """Keeps the arrival time of every user message beside it."""

    def __init__(self, *args, **kwargs):
        self.times = []
        super().__init__(*args, **kwargs)

    def _take(self, hdr, payload, via):
        with self.lock:
            before = len(self.messages)
            super()._take(hdr, payload, via)
            self.times.extend([time.monotonic()] * (len(self.messages) - before))


def frames(values):
    values = sorted(v / FRAME for v in values)
    if not values:
        return float("nan"), float("nan")
    return values[len(values) // 2], values[min(len(values) - 1, int(len(values) * 0.99))]


def main():
    clients = []
    with sample_host(clients) as (server, ports, _):
        a = rc.join_placed(*ports, PASSWORD, b"Ann", b"Stellwyn07.veh", client=TimedClient)
        b = rc.join_placed(*ports, PASSWORD, b"Bob", b"Pace99.veh", client=TimedClient)
        clients += [a, b]
        b.wait(lambda: (lambda r: r and r.flags & rc.READY)(b.record(a.own_id)), what="A ready at B")

        # Chat lines: guaranteed, never held by the scheduler; paced under the chat limit.
        chat = []
        paced = time.monotonic()
        for i in range(CHAT_SAMPLES):
            paced += CHAT_INTERVAL
            time.sleep(max(0.0, paced - time.monotonic()))
            start = len(b.messages)
            text = b"lat%05d" % i
            sent = time.monotonic()
            a.send_session(rc.CHAT, text, session=a.session)
            got = b.wait_message(lambda m: m.event and m.event[:2] == (4, rc.CHAT) and m.event.payload == text,
                                 start=start, timeout=5.0)
            with b.lock:
                chat.append(b.times[b.messages.index(got)] - sent)

        # Car states at 50 a second, each at its own x.
        sent_at = {}
        head = bytearray(28)
        head[7] = 1

        def send_states():
            for i in range(SAMPLES * 3):
                x = 0.25 * i
                sent_at[x] = time.monotonic()
                a.send_state(rc.state_payload(bytes(head), (x, 1.0, 2.0)), a.session, slot=5, time_s=0.0)
                time.sleep(0.02)  # the client's own send pace
        start = len(b.messages)
        sender = threading.Thread(target=send_states, daemon=True)
        sender.start()
        sender.join()
        time.sleep(0.5)  # the last states' way through
        states = []
        with b.lock:
            for m, t in zip(b.messages[start:], b.times[start:]):
                if m.event and m.event[:2] == (1, 0) and m.event.slot == a.place:
                    x = rc.decode_position(m.event.payload[28:36])[0]
                    if x in sent_at:
                        states.append(t - sent_at[x])

        tick = 4  # frames: one network pass each side at most 128 times a second
        period = 512 / 64  # class 4 at the server's upload: a send period of 1/64 s
        for name, values, fixed in (("chat (never held)", chat, 2 * tick), ("car states", states, 2 * tick + period)):
            med, p99 = frames(values)
            print("%-18s n=%4d  median %6.2f frames  p99 %6.2f frames  | fixed waits up to %4.1f frames; "
                  "added beyond them: median %5.2f (goal <= 2)" % (name, len(values), med, p99, fixed,
                                                                   max(0.0, med - fixed)))


if __name__ == "__main__":
    main()
