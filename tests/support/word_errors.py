"""Word error rates, as the speech tests and the speech bench count them.

A transcript is compared as its words: lower case, punctuation gone, and an
apostrophe kept only inside a word ("don't" stays, the quotes of 'go' do
not), so that the punctuation an engine adds or leaves out is never an error.
"""


def words(text):
    """The words of a transcript, as they are compared."""
    cleaned = "".join(c.lower() if c.isalnum() or c == "'" else " " for c in text)
    return [w.strip("'") for w in cleaned.split() if w.strip("'")]


def edits(reference, hypothesis):
    """(word-level Levenshtein distance, reference length)."""
    ref, hyp = words(reference), words(hypothesis)
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        previous, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (r != h))
    return row[len(hyp)], len(ref)


def word_error_rate(reference, hypothesis):
    """The edits over the reference's length (a reference without words counts as one)."""
    e, n = edits(reference, hypothesis)
    return e / max(n, 1)


def corpus_word_error_rate(pairs):
    """The word error rate of (reference, hypothesis) pairs taken as one text:
    every edit over every reference word, so a long clip weighs more."""
    total_edits = total_words = 0
    for reference, hypothesis in pairs:
        e, n = edits(reference, hypothesis)
        total_edits, total_words = total_edits + e, total_words + n
    return total_edits / max(total_words, 1)
