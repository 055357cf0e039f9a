#!/usr/bin/env python3
"""The internal drive survives the board being killed at random moments while the USB host
writes it.

The host here is this script. Each round it changes its own copy of the disk image with mtools
(new files and overwrites of random sizes, many spanning several clusters, and deletions), then
writes only the sectors that changed, in random order and in random batches with requests in
flight, sometimes flushes, and sometimes kills the board with SIGKILL: between rounds, right
after a flush, while a flush is writing the cache back, or in the middle of a batch while the
writes after the kill point are still being sent. The board then starts again on the same board
directory and the disk is read back.

What a FAT volume on this drive can promise, and so exactly what is checked:

  * A flush (the host's synchronise) returns only when every sector written before it is in
    flash. So every sector that the host has not written since its last flush reads back
    exactly as it was at that flush, whatever happened since: write-backs of the cache, page
    erases, a kill in the middle of one of them. A loss here is a fault of the drive.
  * A sector written since the last flush reads back as one of the versions the host held for
    it since that flush: the flushed one or one of those written after. Sectors are not
    half-written by a write-back of the cache. (The one exception is the drive's direct path for
    a block whose flash is still erased, which is programmed in place: a kill in the middle of
    that program may leave it partly programmed, i.e. each byte either the new one or erased.)
  * FAT has no journal, and the host's writes of one change (data, FAT sectors, directory
    entry) land in any order and any subset when they are lost. So after a kill with unflushed
    writes the volume may have lost clusters or a wrong file size, and a file changed since
    the last flush may be old, new or mixed: nothing is promised about it. What is promised is
    that every file of the flushed state that the host did not change since is intact byte for
    byte: its data sectors were not written, and every version of a FAT or directory sector the
    host wrote since holds the same bytes for it.
  * After a kill with nothing written since the last flush, the disk is the flushed image: the
    volume passes `fsck.fat -n` and every file is intact.

After a kill with unflushed writes the host does what an operating system would: it repairs
the volume with `fsck.fat -a` when needed, writes the repair and flushes; that is the new
flushed state.

The run is deterministic for a seed (printed; LARKSPIN_SOAK_SEED replays it) except for the
moment a kill lands. LARKSPIN_SOAK_ROUNDS sets the number of rounds (a longer run); on a slow
or busy machine the run also ends after LARKSPIN_SOAK_SECONDS (default 45) of rounds, with the
final check, and says how many rounds it did.
Usage: peer_drive_soak.py BUILD_DIR (exit 77: cannot run here)."""

import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
import nbd_client  # noqa: E402

SECTOR = 512
TIMEOUT = 20.0  # seconds for any expected text or tool; only reached on failure
DEFAULT_ROUNDS = 500
DEFAULT_SECONDS = 45
MAX_FILES = 14
MAX_TOTAL = 1_400_000  # bytes of soak files on the 2.5 MB volume
TOOLS = ["mcopy", "mdel", "mdir", "fsck.fat"]
ERASED = b"\xff" * SECTOR


def log(text):
    print(text, flush=True)


class Board:
    """build/larkspin on a board directory, its console drained in the background."""

    def __init__(self, program, board_dir):
        self.program = program
        self.board_dir = board_dir
        self.socket = os.path.join(board_dir, "drive.nbd")
        self.proc = None
        self.console_fd = None
        self.seen = bytearray()
        self.lock = threading.Lock()
        self.reader = None

    def start(self):
        self.seen = bytearray()
        self.proc = subprocess.Popen([self.program, "--pty", "--board-dir", self.board_dir],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        assert line.startswith("Console on "), f"first line {line!r}"
        # The pseudo-terminal named here, not the link in the board directory: a killed board
        # leaves its link behind.
        self.console_fd = os.open(line[len("Console on "):].strip(), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.console_fd, termios.TCSANOW)  # TCSAFLUSH would drop what came already
        self.reader = threading.Thread(target=self._drain, args=(self.console_fd,), daemon=True)
        self.reader.start()
        self.expect(b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
        return nbd_client.connect(self.socket, TIMEOUT)

    def _drain(self, fd):
        while True:
            try:
                ready, _, _ = select.select([fd], [], [], 0.2)
                if ready:
                    chunk = os.read(fd, 4096)
                    if not chunk:
                        return
                    with self.lock:
                        self.seen += chunk
                        del self.seen[:-65536]
            except OSError:
                return

    def expect(self, text):
        deadline = time.monotonic() + TIMEOUT
        while True:
            with self.lock:
                if text in self.seen:
                    return
            if time.monotonic() > deadline or self.proc.poll() is not None:
                try:
                    with open(os.path.join(self.board_dir, "larkspin.log"), errors="replace") as f:
                        board_log = f.read()[-800:]
                except OSError:
                    board_log = ""
                raise AssertionError(f"waited for {text!r}; exit status {self.proc.poll()}, console "
                                     f"{bytes(self.seen[-600:])!r}, log {board_log!r}")
            time.sleep(0.01)

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=TIMEOUT)
        self.proc.stdout.close()
        os.close(self.console_fd)
        self.reader.join(timeout=TIMEOUT)
        self.proc = None


def run(*argv, ok=(0,)):
    result = subprocess.run(argv, capture_output=True, timeout=TIMEOUT,
                            env=dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1"))
    assert result.returncode in ok, \
        f"{argv}: {result.returncode} {result.stdout.decode()}{result.stderr.decode()}"
    return result


class Host:
    """The USB host's side: its image of the disk and the files it put there."""

    def __init__(self, rng, tmp, image):
        self.rng = rng
        self.tmp = tmp
        self.img = os.path.join(tmp, "host.img")
        self.image = bytes(image)  # the host's image, with the changes it has yet to send
        self.written = bytearray(image)  # what it has sent
        self.files = {}  # name -> content, in the host's image
        self.next_name = 0
        self.unsent_names = set()  # files of a change whose sectors are not all sent yet
        self.set_flushed()

    def set_flushed(self):
        self.flushed = bytes(self.written)
        self.flushed_files = dict(self.files)
        self.pending = {}  # sector -> versions sent since the flush
        # Files created, overwritten or deleted since the flush, or half sent at it.
        self.changed_names = set(self.unsent_names)

    def mtools_image(self, image):
        with open(self.img, "wb") as f:
            f.write(image)
        return self.img + "@@512"

    def random_size(self):
        kind = self.rng.random()
        if kind < 0.3:
            return self.rng.randrange(0, 700)
        if kind < 0.75:
            return self.rng.randrange(700, 12_000)
        return self.rng.randrange(12_000, 160_000)

    def change(self):
        """Changes the host's image with mtools; returns the changed sectors as (sector, data)."""
        target = self.mtools_image(self.image)
        copies, deletions = {}, []
        for _ in range(self.rng.randrange(1, 5)):
            names = sorted(n for n in self.files if n not in deletions)
            total = sum(len(c) for n, c in self.files.items() if n not in deletions)
            choice = self.rng.random()
            if names and (choice < 0.25 or len(names) >= MAX_FILES or total > MAX_TOTAL):
                name = self.rng.choice(names)
                deletions.append(name)
                copies.pop(name, None)
            elif names and choice < 0.5:
                copies[self.rng.choice(names)] = self.rng.randbytes(self.random_size())
            else:
                self.next_name += 1
                copies[f"F{self.next_name:05d}.BIN"] = self.rng.randbytes(self.random_size())
        if deletions:
            run("mdel", "-i", target, *(f"::{n}" for n in deletions))
        if copies:
            sources = os.path.join(self.tmp, "src")
            shutil.rmtree(sources, ignore_errors=True)
            os.mkdir(sources)
            for name, content in copies.items():
                with open(os.path.join(sources, name), "wb") as f:
                    f.write(content)
            run("mcopy", "-o", "-i", target, *(os.path.join(sources, n) for n in copies), "::")
        for name in deletions:
            del self.files[name]
        self.files.update(copies)
        self.changed_names.update(deletions, copies)
        self.unsent_names = set(deletions) | set(copies)
        with open(self.img, "rb") as f:
            new = f.read()
        return self.adopt(new)

    def adopt(self, new):
        assert len(new) == len(self.image), "mtools kept the image's size"
        changed = [(s, new[s * SECTOR:(s + 1) * SECTOR]) for s in range(1, len(new) // SECTOR)
                   if new[s * SECTOR:(s + 1) * SECTOR] != self.image[s * SECTOR:(s + 1) * SECTOR]]
        self.image = new
        return changed

    def sent(self, sector, data):
        self.written[sector * SECTOR:(sector + 1) * SECTOR] = data
        self.pending.setdefault(sector, []).append(data)


def torn(data, versions):
    """`data` is one of `versions` partly programmed into erased flash."""
    return any(all(b == v or b == 0xFF for b, v in zip(data, version)) for version in versions)


def check_after_restart(host, disk, kill_note):
    """The guarantees of the top comment, for the disk read back after a restart."""
    assert len(disk) == len(host.flushed), "disk size"
    bad = []
    for s in range(1, len(disk) // SECTOR):
        got = disk[s * SECTOR:(s + 1) * SECTOR]
        was = host.flushed[s * SECTOR:(s + 1) * SECTOR]
        if got == was:
            continue
        versions = host.pending.get(s, [])
        if got in versions or (was == ERASED and torn(got, versions)):
            continue
        bad.append(s)
    if bad:
        first = bad[0]
        raise AssertionError(
            f"{kill_note}: {len(bad)} sectors hold what the host never wrote since its flush, first "
            f"{first} ({'written' if first in host.pending else 'not written'} since the flush); "
            f"got {disk[first * SECTOR:first * SECTOR + 32].hex()} want "
            f"{host.flushed[first * SECTOR:first * SECTOR + 32].hex()}")

    target = host.mtools_image(disk)
    files = read_files(host, target)
    for name, content in host.flushed_files.items():
        if name in host.changed_names:
            continue
        assert files.get(name) == content, f"{kill_note}: flushed file {name} is not intact"
    fsck = run("fsck.fat", "-n", partition_file(host, disk), ok=(0, 1))
    if not host.pending:
        assert fsck.returncode == 0, f"{kill_note}: fsck.fat after a clean kill: {fsck.stdout.decode()}"
        certain = {n: c for n, c in files.items() if n not in host.changed_names}
        assert certain == {n: c for n, c in host.flushed_files.items() if n not in host.changed_names}, \
            f"{kill_note}: the file set is the flushed one"
    return fsck.returncode == 0, files


def read_files(host, target):
    out = os.path.join(host.tmp, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    listing = run("mdir", "-b", "-i", target, "::").stdout.decode().split()
    names = [os.path.basename(p) for p in listing if os.path.basename(p).startswith("F")]
    files = {}
    for name in names:
        path = os.path.join(out, name)
        if run("mcopy", "-n", "-i", target, f"::{name}", path, ok=(0, 1)).returncode == 0:
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def partition_file(host, disk):
    path = os.path.join(host.tmp, "volume.img")
    with open(path, "wb") as f:
        f.write(disk[SECTOR:])
    return path


def write_sectors(client, host, sectors, kill_at=None, killer=None):
    """Writes `sectors` in flight together; with `kill_at`, the kill starts after that many
    requests and the rest is still sent. False when the connection ended."""
    cookies = []
    for i, (s, data) in enumerate(sectors):
        if i == kill_at:
            killer()
        host.sent(s, data)
        try:
            cookies.append(client.send_request(nbd_client.CMD_WRITE, s * SECTOR, SECTOR, data))
        except OSError:
            return False
    try:
        for cookie in cookies:
            err, _ = client.recv_reply(cookie)
            assert err == 0, f"write error {err}"
    except (OSError, EOFError):
        if kill_at is None:
            raise
        return False
    return True


def flush(client, host):
    assert client.flush() == 0, "flush"
    host.set_flushed()


def main():
    build = sys.argv[1]
    program = os.path.join(build, "larkspin")
    if not os.access(program, os.X_OK) or not os.path.exists("/dev/ptmx") or \
            any(shutil.which(t) is None for t in TOOLS):
        return 77
    seed = int(os.environ.get("LARKSPIN_SOAK_SEED", random.randrange(1 << 32)))
    rounds = int(os.environ.get("LARKSPIN_SOAK_ROUNDS", DEFAULT_ROUNDS))
    budget = float(os.environ.get("LARKSPIN_SOAK_SECONDS", DEFAULT_SECONDS))
    log(f"peer_drive_soak: seed {seed} (LARKSPIN_SOAK_SEED={seed} replays it), {rounds} rounds")
    rng = random.Random(seed)
    kill_rng = random.Random()  # only the timing of a kill, which cannot be replayed anyway
    stats = {"rounds": 0, "kills": 0, "mid-batch kills": 0, "kills during a flush": 0,
             "flushes": 0, "repairs": 0, "sectors": 0}

    with tempfile.TemporaryDirectory() as tmp:
        board = Board(program, os.path.join(tmp, "board"))
        client = board.start()
        try:
            host = Host(rng, tmp, client.read_all(client.size))
            assert run("fsck.fat", "-n", partition_file(host, host.image)).returncode == 0
            started = time.monotonic()
            for round_no in range(rounds):
                if time.monotonic() - started > budget:
                    break
                stats["rounds"] = round_no + 1
                changed = host.change()
                rng.shuffle(changed)
                stats["sectors"] += len(changed)
                batches = []
                while changed:
                    n = rng.randrange(1, 64)
                    batches.append(changed[:n])
                    changed = changed[n:]
                plan = rng.random()
                kill_batch = rng.randrange(len(batches)) if batches and plan < 0.2 else None
                alive = True
                for b, batch in enumerate(batches):
                    if b == kill_batch:
                        at = rng.randrange(len(batch))
                        delay = kill_rng.uniform(0, 0.001)
                        killer = lambda: threading.Timer(delay, board.proc.send_signal,  # noqa: E731
                                                         (signal.SIGKILL,)).start()
                        write_sectors(client, host, batch, at, killer)
                        alive = False
                        note = f"round {round_no}: kill in batch {b} after {at} writes"
                        stats["mid-batch kills"] += 1
                        break
                    write_sectors(client, host, batch)
                    if rng.random() < 0.1:
                        flush(client, host)
                        stats["flushes"] += 1
                if alive:
                    host.unsent_names = set()
                ending = rng.random()
                if alive and ending < 0.08:
                    # Killed while the flush writes the cache back: the flush is not answered,
                    # so nothing of this round counts as flushed.
                    delay = kill_rng.uniform(0, 0.0005)
                    client.send_request(nbd_client.CMD_FLUSH, 0, 0)
                    threading.Timer(delay, board.proc.send_signal, (signal.SIGKILL,)).start()
                    alive = False
                    note = f"round {round_no}: kill during a flush"
                    stats["kills during a flush"] += 1
                elif alive and ending < 0.55:
                    flush(client, host)
                    stats["flushes"] += 1
                if alive and rng.random() < 0.2:
                    alive = False
                    pending = "writes" if host.pending else "nothing"
                    note = f"round {round_no}: kill after the round ({pending} pending)"
                if alive:
                    continue

                stats["kills"] += 1
                client.s.close()
                board.kill()
                client = board.start()
                disk = client.read_all(client.size)
                clean, files = check_after_restart(host, disk, f"seed {seed}, {note}")
                # The host goes on from what the disk holds, repaired as an OS would.
                host.image = disk
                host.written = bytearray(disk)
                host.files = files
                host.unsent_names = set()
                if not clean:
                    stats["repairs"] += 1
                    volume = partition_file(host, disk)
                    for _ in range(3):  # one pass can leave what its own fixes uncover
                        run("fsck.fat", "-a", "-w", volume, ok=(0, 1))
                        if run("fsck.fat", "-n", volume, ok=(0, 1)).returncode == 0:
                            break
                    with open(volume, "rb") as f:
                        repaired = disk[:SECTOR] + f.read()
                    repair = host.adopt(repaired)
                    assert write_sectors(client, host, repair), "writing the repair"
                    host.files = read_files(host, host.mtools_image(host.image))
                    assert run("fsck.fat", "-n", volume).returncode == 0, "repaired"
                flush(client, host)
            # The end: a last flush and kill; everything must be there.
            flush(client, host)
            client.s.close()
            board.kill()
            client = board.start()
            check_after_restart(host, client.read_all(client.size), f"seed {seed}, final kill")
        finally:
            client.s.close()
            if board.proc is not None:
                board.kill()
    log("peer_drive_soak: ok " + ", ".join(f"{v} {k}" for k, v in stats.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
