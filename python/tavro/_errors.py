"""The exception and warning classes of tavro."""


class TavroError(RuntimeError):
    """A stop of the Tavro library.

    ``str(error)`` is the one-line message the programs write on standard error; ``routine``, ``module`` and
    ``code`` are its fields ("SlopeSmoothingFilter", "TavroBatimFilter", "ERR01"), empty where the message has
    no such parts; ``lines`` are the lines the library said before it stopped (what is wrong, where, and what
    is allowed).
    """

    def __init__(self, message, routine="", module="", code="", lines=()):
        super().__init__(message)
        self.message = message
        self.routine = routine
        self.module = module
        self.code = code
        self.lines = list(lines)


class TavroWarning(UserWarning):
    """A warning of the Tavro library (the text after "Warning: " on the programs' console)."""
