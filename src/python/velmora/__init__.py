"""The Velmora I/O board from Python, for test rigs.

Each method of :class:`Board` runs one command of the console through
velmora-cli's own session: the same bytes go out, and the same arguments are
refused, as from the command line. ``velmora.simulated()`` gives the same API
on a simulated bus with virtual boards, so that a rig's own tests run without
hardware::

    import velmora

    with velmora.simulated().Board() as board:
        board.write_ram(300, 77)
        assert board.read_ram(300) == 77
"""

import dataclasses

from ._errors import BoardNotFound, CrcBad, NoAnswer, VelmoraError

__all__ = [
    "Board",
    "BoardInfo",
    "BoardNotFound",
    "CrcBad",
    "Exchange",
    "NoAnswer",
    "Simulation",
    "SimulatedBoard",
    "VelmoraError",
    "boards",
    "simulated",
]


@dataclasses.dataclass(frozen=True)
class BoardInfo:
    """One interface with the board's IDs, as ``velmora-cli list`` gives it."""

    path: str
    version: str
    can_open: bool
    reason: "str | None"
    # Where it is plugged in and its serial number, None where the system
    # does not tell; Board(board=...) takes "port:" or "serial:" before them.
    port: "str | None" = None
    serial: "str | None" = None
    #: The other programs that have it open, as (process ID, name) pairs,
    #: where the system names them: they receive the board's answers too.
    open_by: "tuple[tuple[int, str], ...]" = ()


@dataclasses.dataclass(frozen=True)
class Exchange:
    """The last command of a Board: what went out and what came back."""

    command: str
    sent: "bytes | None"
    received: "bytes | None"
    verdict: "str | None"
    maybe_late: bool
    result: "int | None"


def _native():
    from . import _velmora

    return _velmora


def _word(value, name):
    # A number is a whole number, given as one: the command line checks its
    # range as it checks a typed one.
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return str(int(value))


class Board:
    """The board, open for commands until :meth:`close` (or the ``with``).

    ``board`` takes what velmora-cli's ``--board`` takes: a path that
    :func:`boards` lists; ``None`` takes the first board found. ``wait`` is
    how many seconds to wait for the board to appear. Raises
    :class:`BoardNotFound` when there is none. One Board is open at a time,
    and it runs one command at a time: a second thread's command while one
    runs raises ``RuntimeError``.

    Every argument is an ``int`` in the range its field of the console takes;
    one outside it raises ``ValueError`` and nothing is sent. A command the
    board did not answer raises :class:`NoAnswer`, one whose CRC-8 is wrong
    :class:`CrcBad`.
    """

    def __init__(self, board=None, wait=0, *, _module=None):
        self._board = (_module or _native()).Board(board, wait)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Lets the board go; the Board takes no command after it."""
        self._board.close()

    @property
    def closed(self):
        """Whether :meth:`close` was called."""
        return self._board.closed

    @property
    def last(self):
        """The last command's :class:`Exchange`, or ``None`` before the first."""
        record = self._board._last
        if record is None:
            return None
        return Exchange(
            command=record["command"],
            sent=record.get("sent"),
            received=record.get("received"),
            verdict=record.get("verdict"),
            maybe_late=record.get("maybe_late", False),
            result=record.get("result"),
        )

    def _run(self, *words):
        return self._board._run(list(words))

    def read_ram(self, address):
        """Read RAM Byte: the byte at ``address`` (0 to 511)."""
        return self._run("read-ram", _word(address, "address"))["result"]

    def write_ram(self, address, value):
        """Write RAM Byte: ``value`` (0 to 255) to ``address`` (0 to 511)."""
        self._run("write-ram", _word(address, "address"), _word(value, "value"))

    def read_adc(self, pin):
        """Read ADC Byte: one reading of ADC pin ``pin`` (0 to 4)."""
        return self._run("read-adc", _word(pin, "pin"))["result"]

    def read_adc_series(self, count, pin, us=None, ms=None):
        """Read ADC: ``count`` readings (0 to 511) of ADC pin ``pin`` (0 to 4)
        into the board's RAM, ``us`` microseconds or ``ms`` milliseconds apart
        (0 to 65535; neither: as the console's first row of the command)."""
        words = ["read-adc-series", _word(count, "count"), _word(pin, "pin")]
        if us is not None and ms is not None:
            raise ValueError("read-adc-series: give us or ms, not both")
        if us is not None:
            words += ["--us", _word(us, "us")]
        if ms is not None:
            words += ["--ms", _word(ms, "ms")]
        self._run(*words)

    def clear_ram(self):
        """Clear RAM: every RAM byte to 0."""
        self._run("clear-ram")

    def write_byte_to_ram(self, value):
        """Write Byte to RAM: ``value`` (0 to 255), without an address."""
        self._run("write-byte-to-ram", _word(value, "value"))

    def crc(self, on):
        """Set Use CRC (``True``) / Clear Use CRC (``False``): while on, every
        answer carries a CRC-8, checked."""
        if not isinstance(on, bool):
            raise TypeError(f"on must be a bool, not {type(on).__name__}")
        self._run("crc", "on" if on else "off")

    def read_port(self):
        """Read Port B: its eight pins as one byte."""
        return self._run("read-port")["result"]

    def write_port(self, value):
        """Write Port B: ``value`` (0 to 255)."""
        self._run("write-port", _word(value, "value"))

    def read_pin(self, pin):
        """Read Pin: the level (0 or 1) of port B pin ``pin`` (0 to 7)."""
        return self._run("read-pin", _word(pin, "pin"))["result"]

    def write_pin(self, pin, level):
        """Write Pin: ``level`` (0 or 1) to port B pin ``pin`` (0 to 7)."""
        self._run("write-pin", _word(pin, "pin"), _word(level, "level"))

    def send(self, eight_bytes):
        """Read/Write: sends the eight bytes as they are (``bytes`` or eight
        ints 0 to 255); the eight bytes of the answer."""
        if isinstance(eight_bytes, (bytes, bytearray, memoryview)):
            eight_bytes = list(bytes(eight_bytes))
        elif isinstance(eight_bytes, (list, tuple)):
            eight_bytes = list(eight_bytes)
        else:
            raise TypeError(f"send takes eight bytes (bytes, or a list of ints), not {type(eight_bytes).__name__}")
        if len(eight_bytes) != 8:
            raise ValueError(f"send takes eight bytes, not {len(eight_bytes)}")
        words = [_word(byte, f"byte {i}") for i, byte in enumerate(eight_bytes)]
        return self._run("send", *words)["received"]

    def dump(self):
        """Read RAM Data: all 512 RAM bytes."""
        return self._run("dump")["ram"]

    def demo(self):
        """Demo Write Port B: the pattern of 30 values on port B, 100 ms apart."""
        self._run("demo")


def _infos(records):
    return [
        BoardInfo(
            path=r["path"],
            version=r["version"],
            can_open=r["canOpen"],
            reason=r.get("reason"),
            port=r.get("port"),
            serial=r.get("serial"),
            open_by=tuple((h["processId"], h["name"]) for h in r["openBy"]),
        )
        for r in records
    ]


def boards():
    """Every interface with the board's IDs on the machine's own HID stack,
    as ``velmora-cli list`` gives them, whether it can be opened or not."""
    return _infos(_native()._boards())


def _programs(programs):
    checked = []
    for program in programs:
        if not isinstance(program, tuple) or len(program) != 2:
            raise TypeError("each program must be a (process ID, name) tuple")
        pid, name = program
        if isinstance(pid, bool) or not isinstance(pid, int) or not isinstance(name, str):
            raise TypeError("each program must be a (process ID, name) tuple of an int and a str")
        if not 0 <= pid <= 0xFFFFFFFF:
            raise ValueError("a process ID must be 0 to 4294967295")
        checked.append((pid, name))
    return checked


class SimulatedBoard:
    """A virtual board of a :class:`Simulation`, with its switches.

    ``plugged``, ``silent`` (it neither runs a command nor answers),
    ``bad_crc`` (its answers' CRC-8 is wrong) and ``open_by`` (the other
    programs that have it open, as (process ID, name) pairs) may be set at
    any moment;
    ``ram``, ``port_b`` and ``crc`` tell the board's state.
    """

    def __init__(self, native):
        self._native = native

    path = property(lambda self: self._native.path, doc="Where the bus lists it.")
    plugged = property(
        lambda self: self._native.plugged,
        lambda self, on: setattr(self._native, "plugged", bool(on)),
        doc="Whether it is plugged in.",
    )
    silent = property(
        lambda self: self._native.silent,
        lambda self, on: setattr(self._native, "silent", bool(on)),
        doc="Whether it neither runs commands nor answers.",
    )
    bad_crc = property(
        lambda self: self._native.bad_crc,
        lambda self, on: setattr(self._native, "bad_crc", bool(on)),
        doc="Whether its answers carry a wrong CRC-8.",
    )
    open_by = property(
        lambda self: tuple(self._native.open_by),
        lambda self, programs: setattr(self._native, "open_by", _programs(programs)),
        doc="The other programs that have it open, as (process ID, name) pairs.",
    )
    ram = property(lambda self: self._native.ram, doc="Its 512 bytes of RAM.")
    port_b = property(lambda self: self._native.port_b, doc="Port B's eight pins as one byte.")
    crc = property(lambda self: self._native.crc, doc="Whether its CRC flag is set.")


class Simulation:
    """The simulated bus with its virtual boards (see :func:`simulated`)."""

    def __init__(self, boards=1, real_time=False):
        from . import _velmora_sim

        if isinstance(boards, bool) or not isinstance(boards, int):
            raise TypeError(f"boards must be an int, not {type(boards).__name__}")
        self._module = _velmora_sim
        self.boards_on_bus = [SimulatedBoard(b) for b in _velmora_sim._fresh(boards, bool(real_time))]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def Board(self, board=None, wait=0):
        """A :class:`Board` on this bus."""
        return Board(board, wait, _module=self._module)

    def boards(self):
        """Every interface with the board's IDs on this bus, as :func:`velmora.boards`."""
        return _infos(self._module._boards())

    @property
    def writes(self):
        """How many reports went out on the bus."""
        return self._module._writes()


def simulated(boards=1, real_time=False):
    """A fresh simulated bus with ``boards`` virtual boards plugged in, each
    as velmora-sim's: RAM as zeros, the CRC in use. Time runs on the bus's
    own clock, which passes only while a command waits (a 6 s time-out costs
    no time), or with ``real_time`` on the machine's. A new simulation takes
    the place of the one before, whose boards are gone from the bus."""
    return Simulation(boards, real_time)
