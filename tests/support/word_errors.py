"""Word error rates, as the speech tests and the speech bench count them.

A transcript is compared as its words: lower case, punctuation gone, and an
apostrophe kept only inside a word ("don't" stays, the quotes of 'go' do
not), so that the punctuation an engine adds or leaves out is never an error.
Combining marks (Arabic vowel signs, a decomposed accent) belong to the word
they mark.

Chinese and Japanese are written without spaces between words, so their
transcripts are compared as characters instead: the same words with the
spaces between them left out, one character a unit.
"""
import unicodedata


def _in_word(c):
    return c.isalnum() or c == "'" or unicodedata.category(c).startswith("M")


def words(text):
    """The words of a transcript, as they are compared."""
    cleaned = "".join(c if _in_word(c) else " " for c in unicodedata.normalize("NFC", text))
    return [w.strip("'") for w in cleaned.lower().split() if w.strip("'")]


def characters(text):
    """The characters of a transcript's words, as a character error rate
    compares them (no spaces, no punctuation)."""
    return list("".join(words(text)))


def _distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        previous, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (r != h))
    return row[len(hyp)]


def edits(reference, hypothesis, units=words):
    """(Levenshtein distance, reference length) over the units (words, or
    characters) of both."""
    ref, hyp = units(reference), units(hypothesis)
    return _distance(ref, hyp), len(ref)


def word_error_rate(reference, hypothesis):
    """The edits over the reference's length (a reference without words counts as one)."""
    e, n = edits(reference, hypothesis)
    return e / max(n, 1)


def corpus_word_error_rate(pairs, units=words):
    """The word error rate of (reference, hypothesis) pairs taken as one text:
    every edit over every reference word, so a long clip weighs more.
    units=characters gives the character error rate."""
    total_edits = total_words = 0
    for reference, hypothesis in pairs:
        e, n = edits(reference, hypothesis, units)
        total_edits, total_words = total_edits + e, total_words + n
    return total_edits / max(total_words, 1)


def corpus_character_error_rate(pairs):
    """The character error rate of (reference, hypothesis) pairs taken as one text."""
    return corpus_word_error_rate(pairs, characters)
