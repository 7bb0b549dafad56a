"""The causes of the other decoders' differences, from demo_peer_notes.tsv
beside this file: which decoder, which outcome (differs or failed), which
files, and the cause in one line."""
import fnmatch
import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_peer_notes.tsv")
OUTCOMES = ("differs", "failed")


class Note:
    def __init__(self, decoder, outcome, patterns, cause, line):
        self.decoder = decoder
        self.outcome = outcome
        self.patterns = patterns
        self.cause = cause
        self.line = line

    def matches(self, decoder, outcome, name):
        return (decoder == self.decoder and outcome == self.outcome
                and any(fnmatch.fnmatchcase(name, p) for p in self.patterns))


def read_notes(path=TABLE):
    """The Notes of the table at `path`, in its order; ValueError for a malformed line."""
    notes = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, start=1):
            text = text.rstrip("\n")
            if not text.strip() or text.startswith("#"):
                continue
            fields = text.split("\t")
            if len(fields) != 4 or fields[1] not in OUTCOMES or not fields[2].split() or not fields[3].strip():
                raise ValueError("%s:%d: want decoder, differs|failed, file patterns and cause, tab-separated"
                                 % (path, number))
            notes.append(Note(fields[0], fields[1], fields[2].split(), fields[3].strip(), number))
    return notes


def find_cause(notes, decoder, outcome, name):
    """The first Note for `decoder`'s `outcome` on file `name`, or None."""
    for note in notes:
        if note.matches(decoder, outcome, name):
            return note
    return None
