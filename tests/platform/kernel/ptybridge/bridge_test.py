"""Serial programs nobody here wrote (pyserial, chat, picocom) on a COM port of the serial
drivers, served on a pseudo-terminal by the bridge with a simulated phone behind it.

Environment: PTYBRIDGE (the program), PTYBRIDGE_LINES (the preload library) and
PTYBRIDGE_DRIVERS, a comma-separated list of "<driver image>:<phone personality>"; every test
runs against each driver. Every program run here has its own time limit, and every wait is for
a line of the bridge or for data, with a deadline."""

import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import threading
import time
import tty
import unittest

import serial

PROGRAM = os.environ["PTYBRIDGE"]
LINES = os.environ["PTYBRIDGE_LINES"]
DRIVERS = [tuple(d.rsplit(":", 1)) for d in os.environ["PTYBRIDGE_DRIVERS"].split(",")]
LIMIT = 60  # seconds any one program may run
# Root passes any file's rights with CAP_DAC_OVERRIDE: the programs that must meet the rights of
# the terminal's node as any user does run without it (and, where it matters, once more with it).
WITHOUT_OVERRIDE = (["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-dac_override,-dac_read_search"]
                    if os.geteuid() == 0 else [])
# The bridge as a user without CAP_SYS_ADMIN, whose notices of opens name processes, not threads.
WITHOUT_ADMIN = (["setpriv", "--bounding-set=-sys_admin", "--inh-caps=-sys_admin"] if os.geteuid() == 0 else [])
# What a break makes each driver send the phone: the CDC ACM serial driver asks for the line
# coding, the modem driver sends SEND_BREAK on and off.
BREAK_SEEN = {"UsbKwtCom_x64.so": ["phone line coding asked"],
              "sulvarmdm.so": ["phone break on", "phone break off"]}


class Bridge:
    """The bridge program with its event lines."""

    def __init__(self, driver, personality, phone="at", extra=(), user=()):
        self.folder = tempfile.TemporaryDirectory()
        self.control = os.path.join(self.folder.name, "control")
        self.proc = subprocess.Popen(
            [*user, PROGRAM, "--driver", driver, "--personality", personality, "--phone", phone,
             "--control", self.control, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.driver = driver
        self.pending = b""
        self.seen = []
        self.terminal = self.expect("terminal ").split()[1]

    def expect(self, text, timeout=20):
        """The next line starting with `text` (or with one of a tuple of texts); lines before it
        are passed over."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                line = line.decode()
                self.seen.append(line)
                if line.startswith(text):
                    return line
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None and not self.pending:
                raise AssertionError(f"no line {text!r} from the bridge; it said {self.seen}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk and self.proc.poll() is not None:
                    raise AssertionError(f"the bridge ended before {text!r}; it said {self.seen}, "
                                         f"{self.proc.stderr.read().decode()}")
                self.pending += chunk

    def preload(self):
        """The environment of a program whose modem-line calls reach the bridge."""
        env = dict(os.environ, LD_PRELOAD=LINES, PTYBRIDGE_CONTROL=self.control)
        env.pop("ASAN_OPTIONS", None)
        return env

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        out, err = self.proc.communicate(timeout=LIMIT)
        self.folder.cleanup()
        self.errors = err.decode()
        if self.proc.returncode != 0:
            raise AssertionError(f"the bridge ended with {self.proc.returncode}: {err.decode()}")
        return out.decode()


class BridgeTest(unittest.TestCase):
    def each(self, test, phone="at", user=()):
        for driver, personality in DRIVERS:
            with self.subTest(driver=os.path.basename(driver), bridge_user=user):
                bridge = Bridge(driver, personality, phone, user=user)
                try:
                    test(bridge)
                finally:
                    rest = bridge.stop()
                self.assertIn("bridge stopped", rest)

    def test_at_gets_ok_through_pyserial(self):
        def run(bridge):
            with serial.Serial(bridge.terminal, 115200, timeout=10) as port:
                port.write(b"AT\r")
                self.assertTrue(port.read_until(b"OK\r\n").endswith(b"\r\nOK\r\n"))
                port.write(b"ATI\r")
                self.assertIn(b"OK\r\n", port.read_until(b"OK\r\n"))
            bridge.expect("port closed")
        self.each(run)

    def test_chat_script_gets_ok(self):
        def run(bridge):
            with open(bridge.terminal, "r+b", buffering=0) as tty:
                done = subprocess.run(["chat", "-t", "10", "", "AT", "OK"], stdin=tty, stdout=tty,
                                      stderr=subprocess.PIPE, timeout=LIMIT)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            bridge.expect("port closed")
        self.each(run)

    def test_picocom_gets_ok_at_its_baud_rate(self):
        def run(bridge):
            # picocom leaves once the line has been quiet for a second after the answer.
            done = subprocess.run(["picocom", "-q", "-b", "57600", "-x", "1000", "-t", "AT\r", bridge.terminal],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=LIMIT)
            self.assertIn(b"OK", done.stdout, done.stderr.decode())
            bridge.expect("phone line coding 57600 8N1")
            bridge.expect("port closed")
        self.each(run)

    def test_a_mebibyte_round_trips_intact_with_rts_cts(self):
        size = 1 << 20
        data = bytes((i * 131 + (i >> 9)) & 0xFF for i in range(size))

        def run(bridge):
            with serial.Serial(bridge.terminal, 115200, rtscts=True, timeout=10) as port:
                # The port may open before pyserial has set the terminal: the settings follow.
                bridge.expect(("port opened 115200 8N1 rtscts", "port settings 115200 8N1 rtscts"))
                writer = threading.Thread(target=port.write, args=(data,))
                writer.start()
                back = bytearray()
                deadline = time.monotonic() + LIMIT
                while len(back) < size and time.monotonic() < deadline:
                    chunk = port.read(min(65536, size - len(back)))
                    if not chunk:
                        break
                    back += chunk
                writer.join(LIMIT)
                self.assertEqual(len(back), size)
                self.assertTrue(bytes(back) == data, "the bytes came back changed")
        self.each(run, phone="loopback")

    def test_speed_stop_bits_and_hang_up_reach_the_phone(self):
        def run(bridge):
            with serial.Serial(bridge.terminal, 9600, timeout=10) as port:
                bridge.expect("phone line coding 9600 8N1")
                port.baudrate = 57600
                bridge.expect("phone line coding 57600 8N1")
                port.stopbits = serial.STOPBITS_TWO
                bridge.expect("phone line coding 57600 8N2")
                port.baudrate = 0  # B0 hangs up: DTR drops, and comes back with a speed
                bridge.expect("phone control lines RTS")
                port.baudrate = 57600
                bridge.expect("phone control lines DTR RTS")
                port.write(b"AT\r")
                self.assertTrue(port.read_until(b"OK\r\n").endswith(b"OK\r\n"))
        self.each(run)

    def test_closing_the_program_closes_the_port_and_a_new_one_opens_it(self):
        script = ("import serial, os, sys\n"
                  "p = serial.Serial(sys.argv[1], 115200, timeout=10)\n"
                  "p.write(b'AT\\r'); sys.stdout.write(repr(p.read_until(b'OK\\r\\n'))); sys.stdout.flush()\n"
                  "os._exit(0)  # no close: the exit closes the terminal\n")

        def run(bridge):
            for _ in range(2):
                done = subprocess.run([sys.executable, "-c", script, bridge.terminal], capture_output=True,
                                      timeout=LIMIT)
                self.assertIn("OK", done.stdout.decode(), done.stderr.decode())
                bridge.expect("port opened")
                bridge.expect("port closed")
                bridge.expect("phone control lines none")
        self.each(run)

    def test_a_closed_programs_session_never_reaches_the_next_program_and_a_second_one_is_refused(self):
        # The first program sends the loopback phone some bytes, waits until all of them have
        # come back to the terminal, and leaves without reading one: nothing is on its way
        # any more, so whatever reaches the next program of these bytes was kept by the bridge.
        flood = ("import os, select, sys, time, tty, fcntl, termios, struct\n"
                 "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                 "tty.setraw(fd)\n"
                 "sent = os.write(fd, bytes([0x55]) * 2048)\n"
                 "waiting = lambda: struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]\n"
                 "deadline = time.monotonic() + 30\n"
                 "while waiting() < sent and time.monotonic() < deadline:\n"
                 "    select.select([], [], [], 0.01)\n"
                 "print(sent, waiting())\n"
                 "os._exit(0)\n")
        # Another program's open: "opened" or the error's name.
        other = ("import errno, os, sys\n"
                 "try:\n"
                 "    os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)); print('opened')\n"
                 "except OSError as e:\n"
                 "    print(errno.errorcode[e.errno])\n")
        # A second program while the session runs: its terminal is hung up, so its read ends at
        # once and its write fails; it prints the write's error.
        second = ("import errno, os, select, sys\n"
                  "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                  "select.select([fd], [], [], 20)\n"
                  "try:\n"
                  "    os.write(fd, b'SECOND'); print('written')\n"
                  "except OSError as e:\n"
                  "    print(errno.errorcode[e.errno])\n")
        def open_other(bridge, script=other, user=WITHOUT_OVERRIDE):
            done = subprocess.run([*user, sys.executable, "-c", script, bridge.terminal],
                                  capture_output=True, timeout=LIMIT)
            return done.stdout.decode().strip() or done.stderr.decode()

        def run(bridge):
            done = subprocess.run([sys.executable, "-c", flood, bridge.terminal], capture_output=True, timeout=LIMIT)
            self.assertEqual(done.stdout.split(), [b"2048", b"2048"], done.stderr.decode())
            bridge.expect("port opened")
            bridge.expect("port closed")
            with serial.Serial(bridge.terminal, 115200, timeout=10) as port:
                bridge.expect("port opened")
                for user in (WITHOUT_OVERRIDE, []):  # whoever it runs as
                    self.assertEqual(open_other(bridge, second, user), "EIO")
                    bridge.expect("a second program refused")
                port.write(b"MARK")
                self.assertEqual(port.read_until(b"MARK"), b"MARK",
                                 f"bytes of the closed session came first; the bridge said {bridge.seen}")
            bridge.expect("port closed")
            self.assertEqual(open_other(bridge), "opened")
        self.each(run, phone="loopback")

    def test_a_writer_that_closes_or_is_killed_leaves_nothing_for_the_next_program(self):
        # The first program writes to the loopback phone for half a second without reading,
        # then leaves or is killed: the phone holds back what it cannot send on, and what it
        # still held is the closed session's, not the next program's.
        flood = ("import os, sys, threading, tty\n"
                 "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                 "tty.setraw(fd)\n"
                 "block = bytes([0x5A]) * 65536\n"
                 "def write():\n"
                 "    while True:\n"
                 "        os.write(fd, block)\n"
                 "threading.Thread(target=write, daemon=True).start()\n"
                 "print('writing', flush=True)\n"
                 "sys.stdin.readline()\n"
                 "os._exit(0)\n")

        def run(bridge):
            for ending in ("closed", "killed"):
                writer = subprocess.Popen([sys.executable, "-c", flood, bridge.terminal], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE)
                try:
                    self.assertEqual(writer.stdout.readline(), b"writing\n")
                    bridge.expect("port opened")
                    select.select([], [], [], 0.5)  # the writing time of the scenario
                    if ending == "closed":
                        writer.stdin.write(b"\n")
                        writer.stdin.flush()
                    else:
                        writer.kill()
                    writer.wait(timeout=LIMIT)
                finally:
                    if writer.poll() is None:
                        writer.kill()
                        writer.wait()
                bridge.expect("port closed")
                with serial.Serial(bridge.terminal, 115200, timeout=10) as port:
                    bridge.expect("port opened")
                    port.reset_input_buffer()
                    port.write(b"MARK")
                    got = port.read_until(b"MARK")
                    self.assertEqual(got, b"MARK", f"{len(got) - 4} bytes of the {ending} writer's session came first")
                bridge.expect("port closed")
        self.each(run, phone="loopback")

    def test_a_program_opening_the_terminal_at_once_after_another_gets_none_of_its_answer(self):
        # The first program sends a command and leaves, the answer still on its way; the next one
        # opens the terminal at once, and is let in. Ten tries where the first one leaves the
        # moment it has written, then ten where it leaves 2 ms after the bridge has its session
        # (once the link names the next program's terminal), then three where it leaves 30 ms
        # later, when the bridge has surely passed its command on to the phone; each prints what
        # the second program got.
        waits = ["at-once"] * 10 + ["0.002"] * 10 + ["0.03"] * 3
        script = ("import os, select, sys, time, tty\n"
                  "def opened():\n"
                  "    return os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                  "for wait in sys.argv[2:]:\n"
                  "    deadline = time.monotonic() + 20\n"
                  "    first = opened()\n"
                  "    tty.setraw(first)\n"
                  "    while wait != 'at-once' and os.stat(sys.argv[1]).st_rdev == os.fstat(first).st_rdev \\\n"
                  "            and time.monotonic() < deadline:\n"
                  "        select.select([], [], [], 0.0002)\n"
                  "    os.write(first, b'AT\\r')\n"
                  "    if wait != 'at-once':\n"
                  "        select.select([], [], [], float(wait))\n"
                  "    os.close(first)\n"
                  "    second = opened()\n"
                  "    tty.setraw(second)\n"
                  "    os.write(second, b'ATI\\r')\n"
                  "    got = b''\n"
                  "    while not got.endswith(b'OK\\r\\n') and time.monotonic() < deadline:\n"
                  "        if select.select([second], [], [], 1)[0]:\n"
                  "            got += os.read(second, 4096)\n"
                  "    os.close(second)\n"
                  "    print(got.hex(), flush=True)\n")

        def run(bridge):
            done = subprocess.run([*WITHOUT_OVERRIDE, sys.executable, "-c", script, bridge.terminal, *waits],
                                  capture_output=True, timeout=LIMIT * 4)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            answers = [bytes.fromhex(line) for line in done.stdout.decode().split()]
            self.assertEqual(len(answers), len(waits))
            for attempt, (wait, got) in enumerate(zip(waits, answers)):
                self.assertTrue(got.startswith(b"ATI\r") and got.endswith(b"OK\r\n"),
                                f"try {attempt}, the first program leaving {wait}: {got!r}")
        self.each(run)

    def test_fifty_programs_reopening_at_once_get_nothing_of_one_another(self):
        # Fifty programs one after the other, each opening the terminal the moment the one before
        # has closed it, write a mark of their own to the loopback phone and leave at once with
        # what had come back by then; a last one writes its mark and reads until it comes back.
        # Whatever came back to a program is its own mark's: none of a program's bytes reached the
        # phone in a later program's session, nor came back to a later program.
        script = ("import os, select, sys, time, tty\n"
                  "def session(mark, until):\n"
                  "    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                  "    tty.setraw(fd)\n"
                  "    os.write(fd, mark)\n"
                  "    got, deadline = b'', time.monotonic() + 20\n"
                  "    while select.select([fd], [], [], until(got) and max(0, deadline - time.monotonic()))[0]:\n"
                  "        chunk = os.read(fd, 4096)\n"
                  "        if not chunk:\n"
                  "            break\n"
                  "        got += chunk\n"
                  "    os.close(fd)\n"
                  "    print(mark.hex(), got.hex(), flush=True)\n"
                  "for k in range(50):\n"
                  "    session(b'<%02d>' % k, lambda got: False)\n"
                  "session(b'<last>', lambda got: not got.endswith(b'<last>'))\n")

        def run(bridge):
            done = subprocess.run([sys.executable, "-c", script, bridge.terminal], capture_output=True,
                                  timeout=LIMIT * 2)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            sessions = [[bytes.fromhex(word) for word in (line + " ").split(" ")[:2]]
                        for line in done.stdout.decode().splitlines()]
            self.assertEqual(len(sessions), 51)
            for mark, got in sessions:
                self.assertTrue(mark.startswith(got), f"{mark!r} got {got!r}")
            self.assertEqual(sessions[-1], [b"<last>", b"<last>"])
        self.each(run, phone="loopback")

    def test_of_two_programs_opening_at_the_same_moment_the_second_is_hung_up(self):
        # Twenty times, two programs open the terminal at the same moment, write their marks to
        # the loopback phone, and keep the terminal until both have had what they get: at most
        # one of them gets the port, and back only its own mark; the other is hung up (its open
        # fails, its write fails or its read ends), every time.
        program = ("import errno, os, select, sys, termios, time, tty\n"
                   "os.read(int(sys.argv[2]), 1)\n"
                   "mark = sys.argv[4].encode()\n"
                   "try:\n"
                   "    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                   "    tty.setraw(fd)\n"
                   "    os.write(fd, mark)\n"
                   "    got, deadline = b'', time.monotonic() + 10\n"
                   "    while not got.endswith(mark) and select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:\n"
                   "        chunk = os.read(fd, 4096)\n"
                   "        if not chunk:\n"
                   "            break\n"
                   "        got += chunk\n"
                   "    print(('got ' if got.endswith(mark) else 'hung up ') + got.hex(), flush=True)\n"
                   "except (OSError, termios.error) as e:\n"
                   "    print('hung up', errno.errorcode[e.args[0]], flush=True)\n"
                   "os.read(int(sys.argv[3]), 1)\n")
        marks = ("<first>", "<second>")

        def run(bridge):
            for attempt in range(20):
                start_r, start_w = os.pipe()
                leave_r, leave_w = os.pipe()
                programs = [subprocess.Popen([sys.executable, "-c", program, bridge.terminal, str(start_r), str(leave_r),
                                              mark], pass_fds=[start_r, leave_r], stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE)
                            for mark in marks]
                os.close(start_r)
                os.close(leave_r)
                os.close(start_w)  # both go
                said = {mark: p.stdout.readline().decode().strip() for mark, p in zip(marks, programs)}
                os.close(leave_w)  # both leave
                for mark, p in zip(marks, programs):
                    _, err = p.communicate(timeout=LIMIT)
                    said[mark] = said[mark] or err.decode()
                served = [mark for mark, line in said.items() if line.startswith("got ")]
                self.assertLessEqual(len(served), 1, f"round {attempt}: both got the port: {said}")
                for mark in served:
                    self.assertEqual(said[mark], "got " + mark.encode().hex(), f"round {attempt}: {said}")
                for mark in set(said) - set(served):
                    self.assertTrue(said[mark].startswith("hung up"), f"round {attempt}: {said}")
        self.each(run, phone="loopback")

    def test_two_threads_of_one_program_opening_at_the_same_moment_never_share_a_session(self):
        # Twenty times, two threads of one program open the terminal at the same moment, write
        # their marks to the loopback phone, read until their own mark is back, and keep the
        # terminal until both have had what they get: a second open is a second program's, so
        # at most one of them gets the port, and back only its own mark; the other is hung up
        # (its open fails, its write fails or its read ends), every time. Each thread stops
        # reading at the first byte that is not of its own mark.
        program = ("import errno, os, select, sys, termios, threading, time, tty\n"
                   "def run(mark, start, leave, said):\n"
                   "    start.wait()\n"
                   "    fd = None\n"
                   "    try:\n"
                   "        fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                   "        tty.setraw(fd)\n"
                   "        os.write(fd, mark)\n"
                   "        os.set_blocking(fd, False)  # were the terminal shared, the other thread may read first\n"
                   "        got, deadline = b'', time.monotonic() + 10\n"
                   "        while got != mark and mark.startswith(got):\n"
                   "            if not select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:\n"
                   "                said[mark] = 'no answer ' + got.hex(); return\n"
                   "            try:\n"
                   "                chunk = os.read(fd, 4096)\n"
                   "            except BlockingIOError:\n"
                   "                continue\n"
                   "            if not chunk:\n"
                   "                break\n"
                   "            got += chunk\n"
                   "        said[mark] = ('got ' if got == mark else 'hung up ' if mark.startswith(got) else 'foreign ') + got.hex()\n"
                   "    except (OSError, termios.error) as e:\n"
                   "        said[mark] = 'hung up ' + errno.errorcode[e.args[0]]\n"
                   "    finally:\n"
                   "        leave.wait()\n"
                   "        if fd is not None:\n"
                   "            os.close(fd)\n"
                   "marks = (b'<first>', b'<second>')\n"
                   "for k in range(int(sys.argv[2])):\n"
                   "    start, leave, said = threading.Barrier(2), threading.Barrier(2), {}\n"
                   "    threads = [threading.Thread(target=run, args=(mark, start, leave, said)) for mark in marks]\n"
                   "    for t in threads:\n"
                   "        t.start()\n"
                   "    for t in threads:\n"
                   "        t.join()\n"
                   "    print(' | '.join(said[mark] for mark in marks), flush=True)\n"
                   "    if not all(word.startswith(('got ', 'hung up')) for word in said.values()):\n"
                   "        break  # the other thread may have read this one's mark: no more rounds\n")
        rounds = 20

        def run(bridge):
            done = subprocess.run([sys.executable, "-c", program, bridge.terminal, str(rounds)], capture_output=True,
                                  timeout=LIMIT * 2)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            said = [line.split(" | ") for line in done.stdout.decode().splitlines()]
            for attempt, both in enumerate(said):
                self.assertLessEqual(sum(word.startswith("got ") for word in both), 1,
                                     f"round {attempt}: both threads got the port: {both}")
                for word in both:
                    self.assertTrue(word.startswith(("got ", "hung up")), f"round {attempt}: {both}")
            self.assertEqual(len(said), rounds)
        self.each(run, phone="loopback")

    def test_a_program_that_opens_closes_and_reopens_at_once_is_let_in(self):
        # Ten times, a program opens the terminal, closes it and opens it again at once, before
        # the bridge has had a look, then sends a command on the second open: the second open is
        # the next program's, never refused, and its command is answered; so too with a bridge
        # that sees processes, not threads, in its notices (run without CAP_SYS_ADMIN).
        script = ("import errno, os, select, sys, termios, time, tty\n"
                  "def opened():\n"
                  "    return os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                  "for k in range(int(sys.argv[2])):\n"
                  "    os.close(opened())\n"
                  "    got = b''\n"
                  "    try:\n"
                  "        fd = opened()\n"
                  "        tty.setraw(fd)\n"
                  "        os.write(fd, b'AT\\r')\n"
                  "        deadline = time.monotonic() + 20\n"
                  "        while not got.endswith(b'OK\\r\\n') and select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:\n"
                  "            chunk = os.read(fd, 4096)\n"
                  "            if not chunk:\n"
                  "                break\n"
                  "            got += chunk\n"
                  "        os.close(fd)\n"
                  "        print(got.hex(), flush=True)\n"
                  "    except (OSError, termios.error) as e:\n"
                  "        print('failed', errno.errorcode[e.args[0]], got.hex(), flush=True)\n")
        rounds = 10

        def run(bridge):
            done = subprocess.run([*WITHOUT_OVERRIDE, sys.executable, "-c", script, bridge.terminal, str(rounds)],
                                  capture_output=True, timeout=LIMIT * 2)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            answers = done.stdout.decode().splitlines()
            self.assertEqual(len(answers), rounds)
            for attempt, line in enumerate(answers):
                self.assertFalse(line.startswith("failed"), f"reopen {attempt}: {line}")
                got = bytes.fromhex(line)
                self.assertTrue(got.startswith(b"AT\r") and got.endswith(b"\r\nOK\r\n"), f"reopen {attempt}: {got!r}")
        for user in ([], WITHOUT_ADMIN):
            self.each(run, user=user)

    def test_chat_right_after_chat_as_an_ordinary_user_gets_ok(self):
        # As with a COM port, the port opens again as soon as the last program has closed it:
        # each chat opens the terminal the moment the one before it has left.
        script = 'for i in 1 2 3 4 5 6; do chat -t 10 "" AT OK <> "$1" >&0 || exit $i; done'

        def run(bridge):
            done = subprocess.run([*WITHOUT_OVERRIDE, "sh", "-c", script, "sh", bridge.terminal],
                                  capture_output=True, timeout=LIMIT)
            self.assertEqual(done.returncode, 0, f"chat {done.returncode} failed: {done.stderr.decode()}")
        self.each(run)

    def test_a_program_opening_at_once_after_another_closed_is_let_in_and_its_first_command_answered(self):
        # pyserial closes the port and opens it again at once, twenty times, sending its command
        # right after each open: none of the opens is refused and none of the commands is lost,
        # as an ordinary user and as root (who passes any file's rights).
        script = ("import serial, sys\n"
                  "for i in range(20):\n"
                  "    with serial.Serial(sys.argv[1], 115200, timeout=10) as port:\n"
                  "        port.write(b'AT\\r')\n"
                  "        print(port.read_until(b'OK\\r\\n').hex(), flush=True)\n")

        def run(bridge):
            for user in (WITHOUT_OVERRIDE, []):
                done = subprocess.run([*user, sys.executable, "-c", script, bridge.terminal], capture_output=True,
                                      timeout=LIMIT * 2)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                answers = [bytes.fromhex(line) for line in done.stdout.decode().split()]
                self.assertEqual(len(answers), 20)
                for attempt, got in enumerate(answers):
                    self.assertTrue(got.startswith(b"AT\r") and got.endswith(b"\r\nOK\r\n") and got.count(b"OK") == 1,
                                    f"open {attempt}: {got!r}")
        self.each(run)

    def test_modem_lines_break_and_parity_through_the_preload_library(self):
        script = ("import serial, fcntl, termios, struct, sys\n"
                  "def lines(p):\n"
                  "    return struct.unpack('i', fcntl.ioctl(p.fd, termios.TIOCMGET, struct.pack('i', 0)))[0]\n"
                  "p = serial.Serial(sys.argv[1], 19200, bytesize=7, parity='E', timeout=10)\n"
                  "print(lines(p))\n"
                  "p.dtr = False\n"
                  "print(lines(p))\n"
                  "p.break_condition = True\n"
                  "p.break_condition = False\n"
                  "p.write(b'AT\\r'); print(repr(p.read_until(b'OK\\r\\n')))\n"
                  "p.close()\n")

        def run(bridge):
            done = subprocess.run([sys.executable, "-c", script, bridge.terminal], capture_output=True,
                                  env=bridge.preload(), timeout=LIMIT)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            before, after, answer = done.stdout.decode().splitlines()
            self.assertEqual(int(before) & (termios.TIOCM_DTR | termios.TIOCM_RTS),
                             termios.TIOCM_DTR | termios.TIOCM_RTS)
            self.assertEqual(int(after) & (termios.TIOCM_DTR | termios.TIOCM_RTS), termios.TIOCM_RTS)
            self.assertIn("OK", answer)
            bridge.expect("phone line coding 19200 7E1")
            bridge.expect("phone control lines RTS")
            for line in BREAK_SEEN[os.path.basename(bridge.driver)]:
                bridge.expect(line)
            bridge.expect("port closed")
        self.each(run)

    def test_the_link_names_the_terminal_and_a_file_of_its_name_is_kept(self):
        driver, personality = DRIVERS[0]
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "ttyPHONE")
            bridge = Bridge(driver, personality, extra=("--link", link))
            try:
                self.assertEqual(bridge.terminal, link)
                self.assertTrue(os.readlink(link).startswith("/dev/pts/"))
                with serial.Serial(link, 115200, timeout=10) as port:
                    port.write(b"AT\r")
                    self.assertTrue(port.read_until(b"OK\r\n").endswith(b"OK\r\n"))
            finally:
                bridge.stop()
            self.assertFalse(os.path.lexists(link), "the link is removed at the end")

            with open(link, "w") as f:
                f.write("keep me")
            bridge = Bridge(driver, personality, extra=("--link", link))
            self.assertNotEqual(bridge.terminal, link)
            bridge.stop()
            self.assertIn("exists and is no link", bridge.errors)
            with open(link) as f:
                self.assertEqual(f.read(), "keep me")

    def test_bad_arguments_and_a_missing_driver_are_reported(self):
        cases = [
            (["--phone", "at"], 2, "--driver is required"),
            (["--driver", "x.so", "--phone", "modem"], 2, "--phone is at or loopback"),
            (["--driver", "x.so", "--bogus", "1"], 2, "unknown argument --bogus"),
            (["--driver", "/nonexistent/NoSuch_x64.so"], 1, "does not load"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = subprocess.run([PROGRAM] + args, capture_output=True, timeout=LIMIT)
                self.assertEqual(done.returncode, status)
                self.assertIn(message, done.stderr.decode())


if __name__ == "__main__":
    unittest.main()
