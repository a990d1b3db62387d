#!/usr/bin/env python3
"""Writes a generated options list page in the site's style: h2 sections, bold option names,
descriptions of a few sentences with links, line breaks and character references.

usage: catalog_gen.py OUTPUT_FILE MEGABYTES OPTIONS
"""

import random
import sys

WORDS = ("deck pitch loop cue sampler browser skin mixer crossfader tempo effect key beat grid "
         "waveform video karaoke automix playlist folder filter controller timecode record "
         "broadcast stems gain headroom latency buffer master headphones").split()


def sentence(rng: random.Random) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 14))]
    text = " ".join(words).capitalize()
    if rng.random() < 0.2:
        text += " (see <a href=\"https://example.org/%s\">%s</a>)" % (words[0], words[1])
    if rng.random() < 0.2:
        text += " &amp; &quot;smart&quot;&nbsp;mode"
    return text + "."


def main() -> None:
    output, megabytes, options = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    target = int(megabytes * 1000 * 1000)
    rng = random.Random(7)
    head = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>List of Options</title></head><body><div class=\"manual\">\n<h1>List of Options</h1>\n")
    tail = "</div></body></html>\n"
    sections = 17
    parts = [head]
    written = len(head)
    for i in range(options):
        # Spread what is left over the options still to come, so the page ends near the target.
        per_option = (target - written - len(tail)) // (options - i)
        if i % (options // sections + 1) == 0:
            heading = "<h2>Section %d &amp; More</h2>\n" % (i // (options // sections + 1))
            parts.append(heading)
            written += len(heading)
        name = "option%s%d" % (rng.choice(WORDS).capitalize(), i)
        block = "<div class=\"option\"><strong>%s</strong><br />\n" % name
        body = [sentence(rng)]
        while True:
            following = sentence(rng)
            if len(block) + len("<br />\n".join(body + [following])) + 7 > per_option:
                break
            body.append(following)
        parts.append(block + "<br />\n".join(body) + "</div>\n")
        written += len(parts[-1])
    parts.append(tail)
    with open(output, "w", encoding="utf-8") as out:
        out.write("".join(parts))


if __name__ == "__main__":
    main()
