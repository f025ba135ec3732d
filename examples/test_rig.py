"""A rig's production test of one board, with pytest.

    pytest examples/test_rig.py                          # on a virtual board
    VELMORA_BOARD=real pytest examples/test_rig.py       # on the board plugged in

Every command raises when the board does not answer (velmora.NoAnswer) or an
answer's CRC-8 is wrong (velmora.CrcBad), so a test asserts only values.
"""

import os

import pytest

import velmora


@pytest.fixture
def board():
    if os.environ.get("VELMORA_BOARD") == "real":
        with velmora.Board(wait=10) as real:
            yield real
    else:
        with velmora.simulated().Board() as virtual:
            yield virtual


def test_every_answer_carries_a_crc_that_is_checked(board):
    board.crc(True)
    assert board.last.verdict == "CRC OK"


@pytest.mark.parametrize("address,value", [(0, 0x55), (511, 0xAA)])
def test_ram_keeps_what_is_written_at_both_ends(board, address, value):
    board.write_ram(address, value)
    assert board.read_ram(address) == value
    board.clear_ram()
    assert board.read_ram(address) == 0


def test_port_b_and_each_pin(board):
    for value in (0xFF, 0x00):
        board.write_port(value)
        assert board.read_port() == value
    for pin in range(8):
        board.write_pin(pin, 1)
        assert board.read_pin(pin) == 1
        assert board.read_port() == 1 << pin
        board.write_pin(pin, 0)


def test_each_analogue_input_reads_and_a_series_fills_the_ram(board):
    readings = [board.read_adc(pin) for pin in range(5)]
    assert all(0 <= reading <= 255 for reading in readings)
    board.clear_ram()
    board.read_adc_series(100, 3, us=50)
    ram = board.dump()
    assert len(ram) == 512
    # Pin 3 of the virtual board is a constant 200; a real rig puts its
    # own reference voltage here.
    if os.environ.get("VELMORA_BOARD") != "real":
        assert ram[:100] == bytes([200]) * 100
    assert ram[100:] == bytes(412)
