"""The exceptions of velmora, one for each way a command can fail."""


class VelmoraError(Exception):
    """A command that went out did not end as it should.

    ``record`` holds what velmora-cli's ``--json`` gives of the step: its
    ``command``, the bytes ``sent`` and ``received`` (``bytes``, or ``None``
    where none were), its ``verdict`` and its ``result``.
    """

    def __init__(self, message, record=None):
        super().__init__(message)
        self.record = dict(record or {})

    @property
    def sent(self):
        """The eight bytes the command sent, or ``None``."""
        return self.record.get("sent")

    @property
    def received(self):
        """The eight bytes of the answer, or ``None``."""
        return self.record.get("received")


class BoardNotFound(VelmoraError):
    """No board was found (after the Board's ``wait``); nothing was sent."""


class NoAnswer(VelmoraError):
    """The board did not answer within 6 seconds, or went away."""


class CrcBad(VelmoraError):
    """The answer came, but its CRC-8 does not match its bytes.

    ``received`` holds the answer as it came, ``result`` the value it
    reads as.
    """

    @property
    def result(self):
        """The value the answer reads as, or ``None``."""
        return self.record.get("result")


# Shown, and pickled, as the package's own: velmora.NoAnswer.
for _error in (VelmoraError, BoardNotFound, NoAnswer, CrcBad):
    _error.__module__ = "velmora"
del _error
