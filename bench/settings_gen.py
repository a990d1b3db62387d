#!/usr/bin/env python3
"""Writes two settings.xml files of about 10 MB (about 100,000 elements), a rules file and a
local catalog for the settings comparison benchmark. B differs from A in about 10% of its
elements: changed values, elements only A has and elements only B has."""
import json
import random
import sys
from pathlib import Path

out = Path(sys.argv[1])
target_bytes = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
out.mkdir(parents=True, exist_ok=True)
rng = random.Random(6613)

sections = ["audio", "video", "browser", "controls", "skins", "automix", "internet", "record",
            "broadcast", "options", "performance", "sampler", "tags", "timecode"]
words = ["Deck", "master", "no", "yes", "8.0", "0.250", "Flanger,Delay,Echo", "C:\\Music",
         "/Users/dj/Music", "%author - %title", "file=titl(25)", "LocalMusic=root", "50%"]


def leaf(i):
    tag = f"opt{i % 4000}x{i // 4000}"
    value = " ".join(rng.choice(words) for _ in range(rng.randint(5, 11)))
    kind = i % 10
    if kind == 0:
        return tag, f'<{tag} name="Deck {i}" value="{i % 7}" modified="yes" />'
    if kind == 1:
        return tag, f'<{tag} soundcard="card {i}" leftChannel="1" rightChannel="2" />'
    mod = ' modified="yes"' if kind == 2 else ""
    return tag, f"<{tag}{mod}>{value}</{tag}>"


leaves_a, leaves_b = [], []
size = 0
i = 0
while size < target_bytes - 200:
    tag, element = leaf(i)
    leaves_a.append(element)
    roll = rng.random()
    if roll < 0.08:
        leaves_b.append(element.replace(">", "> changed", 1) if "</" in element else element.replace('"1"', '"3"'))
    elif roll < 0.09:
        pass  # only in A
    elif roll < 0.10:
        leaves_b.append(element)
        leaves_b.append(f"<extra{i}>{i}</extra{i}>")  # only in B
    else:
        leaves_b.append(element)
    size += len(element) + 3
    i += 1


def write(name, leaves):
    per_section = len(leaves) // len(sections) + 1
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<settings>\n']
    for s, section in enumerate(sections):
        chunk = leaves[s * per_section:(s + 1) * per_section]
        parts.append(f"\t<{section}>\n")
        parts.extend(f"\t\t{element}\n" for element in chunk)
        parts.append(f"\t</{section}>\n")
    parts.append("</settings>")
    (out / name).write_text("".join(parts), encoding="utf-8")


write("a.xml", leaves_a)
write("b.xml", leaves_b)
catalog = {"generated_at": "2025-01-31T14:05:09Z", "source": "bench",
           "keys": {f"opt{n}x{m}": {"section": rng.choice(sections).capitalize(), "description": "bench"}
                    for n in range(0, 4000, 3) for m in range(3)}}
(out / "options_catalog.json").write_text(json.dumps(catalog, indent=2), encoding="utf-8")
rules = {"catalog_path": str((out / "options_catalog.json").resolve()),
         "always_block_keys": ["latency"], "blocked_sections": ["Performance"]}
(out / "rules.json").write_text(json.dumps(rules, indent=2), encoding="utf-8")
print(f"{len(leaves_a)} elements in A, {len(leaves_b)} in B")
