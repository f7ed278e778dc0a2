#!/usr/bin/env python3
"""Writes a licence text for the Windows packages, with Windows line ends.

The text is a source file as it is (the project's LICENSE, or a Debian
copyright file), after an optional introduction that says what it covers. With
--files, the source is read as a machine-readable Debian copyright file and only
part of it is kept: the paragraphs whose Files field names a path under one of
the given prefixes (less those under a --skip prefix), and the stand-alone
License paragraphs that hold the texts of the licences they name. A selection
that keeps nothing, or names a licence whose text is nowhere, is an error:
the packages never go out with a notice that lost its terms.

Usage: make_windows_notice.py OUTPUT SOURCE [--intro TEXT]
                              [--files PREFIX]... [--skip PREFIX]...
"""
import argparse
import re
import sys
import textwrap


def paragraphs(text):
    """The paragraphs of a Debian control-style file, each as a list of lines."""
    return [p.strip("\n").split("\n") for p in re.split(r"\n[ \t]*\n", text) if p.strip()]


def field(paragraph, name):
    """The lines of one field of a paragraph (the first with its name taken off), or []."""
    lines = []
    for line in paragraph:
        if lines and line[:1] in (" ", "\t"):
            lines.append(line)
        elif lines:
            break
        elif line.lower().startswith(name.lower() + ":"):
            lines.append(line[len(name) + 1:].strip())
    return lines


def select(text, prefixes, skips, source):
    """The paragraphs of a Debian copyright file that cover the paths under prefixes."""
    chosen, needed, texts = [], {}, {}
    for paragraph in paragraphs(text):
        files = " ".join(field(paragraph, "Files")).split()
        licence = field(paragraph, "License")
        if not licence:
            continue
        name = licence[0].lower()
        if not files:
            texts[name] = paragraph
            continue
        if any(f.startswith(tuple(prefixes)) and not f.startswith(tuple(skips)) for f in files):
            chosen.append(paragraph)
            # Only a licence without its text in the paragraph needs a stand-alone one.
            if len(licence) == 1:
                needed[name] = licence[0]
    if not chosen:
        sys.exit(f"{source}: no Files paragraph for {', '.join(prefixes)}")
    for name, spelled in needed.items():
        if name not in texts:
            sys.exit(f"{source}: no text of the licence {spelled}")
        chosen.append(texts[name])
    return "\n\n".join("\n".join(p) for p in chosen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("source")
    parser.add_argument("--intro", default="")
    parser.add_argument("--files", action="append", default=[])
    parser.add_argument("--skip", action="append", default=[])
    args = parser.parse_args()

    with open(args.source, encoding="utf-8") as f:
        text = f.read()
    if args.files:
        text = select(text, args.files, args.skip, args.source)
    text = text.strip("\n")
    if args.intro:
        text = textwrap.fill(args.intro, 78) + "\n\n" + text
    with open(args.output, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
