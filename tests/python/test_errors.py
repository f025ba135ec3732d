"""What a rig sees when a command cannot go out or does not come back: the
refusals velmora-cli makes, with nothing sent; each exception with what came;
and Python's own bad input, a clear exception and nothing sent."""

import pytest

import velmora

# A Python call and velmora-cli's words for an argument the console refuses.
REFUSED = [
    (lambda b: b.read_pin(9), ["read-pin", 9]),
    (lambda b: b.read_ram(512), ["read-ram", 512]),
    (lambda b: b.write_ram(3, 256), ["write-ram", 3, 256]),
    (lambda b: b.write_ram(-1, 0), ["write-ram", -1, 0]),
    (lambda b: b.read_adc(10**30), ["read-adc", 10**30]),
    (lambda b: b.read_adc_series(512, 0, us=5), ["read-adc-series", 512, 0, "--us", 5]),
    (lambda b: b.read_adc_series(5, 0, ms=65536), ["read-adc-series", 5, 0, "--ms", 65536]),
    (lambda b: b.write_pin(0, 2), ["write-pin", 0, 2]),
    (lambda b: b.send([0, 0, 0, 0, 0, 0, 0, 256]), ["send", 0, 0, 0, 0, 0, 0, 0, 256]),
]


@pytest.mark.parametrize("call,words", REFUSED, ids=[" ".join(map(str, c[1]))[:40] for c in REFUSED])
def test_a_refused_argument_is_a_value_error_with_velmora_clis_message_and_nothing_sent(call, words, cli):
    expected = cli(words)
    assert expected.status == 2
    simulation = velmora.simulated()
    with simulation.Board() as board:
        with pytest.raises(ValueError) as refused:
            call(board)
        assert str(refused.value) == expected.message
        assert simulation.writes == 0
        assert board.read_ram(0) == 0, "the Board goes on"


# Input that is not what a method takes: a TypeError or ValueError, nothing sent.
BAD_INPUT = [
    (lambda b: b.read_ram("300"), TypeError, "address must be an int, not str"),
    (lambda b: b.read_ram(3.0), TypeError, "address must be an int, not float"),
    (lambda b: b.read_ram(True), TypeError, "address must be an int, not bool"),
    (lambda b: b.read_ram(None), TypeError, "address must be an int, not NoneType"),
    (lambda b: b.write_port([1]), TypeError, "value must be an int, not list"),
    (lambda b: b.send(b"\x01" * 7), ValueError, "send takes eight bytes, not 7"),
    (lambda b: b.send(bytes(9)), ValueError, "send takes eight bytes, not 9"),
    (lambda b: b.send([1] * 7), ValueError, "send takes eight bytes, not 7"),
    (lambda b: b.send("12345678"), TypeError, "send takes eight bytes"),
    (lambda b: b.send(["1"] * 8), TypeError, "byte 0 must be an int, not str"),
    (lambda b: b.send(12345678), TypeError, "send takes eight bytes"),
    (lambda b: b.crc(1), TypeError, "on must be a bool, not int"),
    (lambda b: b.read_adc_series(5, 0, us=1, ms=1), ValueError, "give us or ms, not both"),
    # The module's own words reach velmora-cli as UTF-8; one that cannot be.
    (lambda b: b._run("read-ram", "3\udcff"), ValueError, "an argument holds a character that UTF-8 cannot encode (U+DCFF at index 1)"),
]


@pytest.mark.parametrize("call,error,text", BAD_INPUT, ids=[c[2] for c in BAD_INPUT])
def test_bad_input_is_a_python_exception_and_nothing_is_sent(call, error, text):
    simulation = velmora.simulated()
    with simulation.Board() as board:
        with pytest.raises(error) as raised:
            call(board)
        assert text in str(raised.value)
        assert simulation.writes == 0
        assert board.read_ram(0) == 0, "the Board goes on"


@pytest.mark.parametrize(
    "kwargs,error,text",
    [
        ({"board": 5}, TypeError, "board must be a str"),
        ({"wait": "1"}, TypeError, "wait must be a number"),
        ({"wait": -1}, ValueError, "--wait"),
        ({"wait": float("nan")}, ValueError, "--wait"),
        ({"board": "/dev/hidraw9"}, velmora.BoardNotFound, "board not found"),
        ({"board": "\udcff"}, ValueError, "board holds a character that UTF-8 cannot encode (U+DCFF at index 0)"),
        ({"board": "/dev/hid\ud800raw3"}, ValueError, "(U+D800 at index 8)"),
    ],
)
def test_a_board_that_cannot_be_opened_as_asked_is_an_exception(kwargs, error, text):
    simulation = velmora.simulated()
    with pytest.raises(error) as raised:
        simulation.Board(**kwargs)
    assert text in str(raised.value)
    assert simulation.writes == 0
    # Nothing stays open: the next Board opens.
    with simulation.Board() as board:
        assert board.read_port() == 0


def test_no_board_is_board_not_found_and_a_board_that_comes_is_waited_for():
    with pytest.raises(velmora.BoardNotFound):
        velmora.simulated(boards=0).Board()
    simulation = velmora.simulated()
    simulation.boards_on_bus[0].plugged = False
    with pytest.raises(velmora.BoardNotFound):
        simulation.Board(wait=5)


def test_a_silent_board_is_no_answer_and_a_wrong_crc_is_crc_bad_with_the_bytes():
    simulation = velmora.simulated()
    switches = simulation.boards_on_bus[0]
    with simulation.Board() as board:
        board.write_ram(7, 99)
        switches.silent = True
        with pytest.raises(velmora.NoAnswer) as silent:
            board.read_ram(7)
        assert silent.value.record["verdict"] == "NO ANSWER"
        assert silent.value.sent == bytes([2, 0, 7, 99, 255, 255, 255, 255])
        switches.silent = False

        switches.bad_crc = True
        with pytest.raises(velmora.CrcBad) as bad:
            board.read_ram(7)
        switches.bad_crc = False
        good = board.read_ram(7)
        assert good == 99
        right = board.last.received
        # The answer as it came: its CRC byte the wrong one, its value there.
        assert bad.value.received[:-1] == right[:-1]
        assert bad.value.received[-1] != right[-1]
        assert bad.value.result == 99
        assert bad.value.record["verdict"] == "CRC BAD"

        # Without the CRC in use a wrong CRC is no fault.
        board.crc(False)
        switches.bad_crc = True
        assert board.read_ram(7) == 99


def test_a_board_pulled_out_is_an_exception_and_one_plugged_back_answers_a_new_board():
    simulation = velmora.simulated()
    switches = simulation.boards_on_bus[0]
    with simulation.Board() as board:
        switches.plugged = False
        with pytest.raises((velmora.NoAnswer, velmora.BoardNotFound)):
            board.read_port()
    switches.plugged = True
    with simulation.Board() as board:
        assert board.read_port() == 0


def test_a_closed_board_takes_no_command_and_one_board_is_open_at_a_time():
    simulation = velmora.simulated()
    board = simulation.Board()
    with pytest.raises(RuntimeError, match="open already"):
        simulation.Board()
    with pytest.raises(RuntimeError, match="Board is open"):
        velmora.simulated()
    board.close()
    assert board.closed
    board.close()
    sent = simulation.writes
    for call in (lambda: board.read_ram(0), lambda: board.send(bytes(8)), lambda: board.dump()):
        with pytest.raises(ValueError, match="closed"):
            call()
    assert simulation.writes == sent
    with simulation.Board() as again:
        assert again.read_ram(0) == 0
