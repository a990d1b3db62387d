#!/usr/bin/env python3
"""Writes a database.xml of 100,000 songs (about 60 MB) shaped like VirtualDJ's own: one-space
indentation, LF, Tags / Infos / Scan / Poi (cue points) / Comment children, and attribute
values with &amp;, &apos; and &quot;. The songs lie below C:\\Users\\DJ\\Music (about two
thirds), E:\\Gigs and the sampler folder. Prints the file's path."""
import random
import sys
from pathlib import Path

out = Path(sys.argv[1])
songs = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
out.mkdir(parents=True, exist_ok=True)
rng = random.Random(84)

genres = ["House", "Techno", "Hip-Hop", "Pop", "Telugu", "Drum & Bass", "80's", "Latin"]
artists = ["Karthik", "Ramya Behara", "Mani Sharma", "DJ Ö", "Tom & Jerry", "Anurag Kulkarni",
           "Sid Sriram", "The \"Band\"", "Meera's Crew"]


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
            .replace("'", "&apos;").replace(">", "&gt;"))


def song(i):
    artist = rng.choice(artists)
    title = f"{artist} - Track {i} ({rng.choice(genres)} Mix)"
    roll = rng.random()
    if roll < 0.66:
        path = f"C:\\Users\\DJ\\Music\\{rng.choice(genres)}\\{artist}\\{title}.mp3"
    elif roll < 0.98:
        path = f"E:\\Gigs\\{2015 + i % 10}\\{title}.mp3"
    else:
        path = f"C:\\Users\\DJ\\Documents\\VirtualDJ\\Sampler\\Audio\\Sample {i}.vdjsample"
    bpm = 60 / rng.uniform(80, 175)
    pois = "".join(
        f'  <Poi Name="Cue {n}" Pos="{rng.uniform(0, 300):.6f}" Num="{n}" Type="cue" />\n' for n in range(1, 3))
    return (
        f' <Song FilePath="{escape(path)}" FileSize="{rng.randint(2_000_000, 12_000_000)}">\n'
        f'  <Tags Author="{escape(artist)}" Title="{escape(title)}" Genre="{escape(rng.choice(genres))}" '
        f'Year="{2000 + i % 25}" Flag="1" />\n'
        f'  <Infos SongLength="{rng.uniform(120, 420):.6f}" FirstSeen="{1571675941 + i}" Bitrate="320" Cover="1" />\n'
        f'  <Scan Version="801" Bpm="{bpm:.6f}" AltBpm="{bpm * 2:.6f}" Volume="1.{rng.randint(0, 99):02d}" '
        f'Key="{rng.choice("ABCDEFG")}m" Flag="32768" />\n'
        f'  <Poi Pos="{rng.uniform(0, 1):.6f}" Type="beatgrid" />\n'
        f"{pois}"
        f"  <Comment>{escape(artist)} &amp; friends</Comment>\n"
        " </Song>\n")


path = out / "database.xml"
with open(path, "w", encoding="utf-8", newline="\n") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<VirtualDJ_Database Version="8.5">\n')
    for i in range(songs):
        f.write(song(i))
    f.write("</VirtualDJ_Database>\n")
print(path)
