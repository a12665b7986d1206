#!/usr/bin/env python3
"""How many of a book's own paragraphs reach the EPUB whole. The book's own HTML (mobitool -s) gives its
paragraphs (p, li, dd text, cut at br as verse lines are, of at least MIN words, default 8); the EPUB's part files,
in the order of their numbers, are cut into blocks at p, div, li, h1-6, td, tr, blockquote, pre, dt, dd, br and hr.
A paragraph is "whole" when its words, in order, lie inside one block, and "split" otherwise. Paragraphs are matched
to blocks in reading order, each to the first block after the one before that holds it (else the one before,
else any); a block that holds two or more paragraphs so matched counts them as "merged", so a paragraph the book
repeats word for word is not counted as merged with its twin. Prints one JSON line with the shares and a few split
examples.
(The workplace's judge of the same name matches each paragraph to the first block anywhere that holds it and
reads the parts in the order of their names; this copy differs only there.)
Usage: para-whole.py BOOK.epub SOURCE.mobi [MIN]"""
import html, json, os, re, shutil, subprocess, sys, tempfile, zipfile
from collections import defaultdict

CUT = r"(?i)<(?:/?(?:p|div|li|h[1-6]|td|tr|blockquote|pre|dt|dd|table|ul|ol|dl|body)\b[^>]*|br\b[^>]*|hr\b[^>]*)>"

def words(markup):
    return re.findall(r"\w+", html.unescape(re.sub(r"(?s)<[^>]+>", " ", markup)).lower())

def body(markup):
    return re.sub(r"(?is)<(script|style|head)\b.*?</\1>", " ", markup)

def source_paragraphs(mobi, least):
    d = tempfile.mkdtemp()
    try:
        subprocess.run(["mobitool", "-s", "-o", d, mobi], capture_output=True, timeout=300)
        text = ""
        for root, _, files in os.walk(d):
            for f in sorted(files):
                if f.endswith((".html", ".xhtml", ".htm")):
                    text += body(open(os.path.join(root, f), encoding="utf-8", errors="replace").read())
    finally:
        shutil.rmtree(d, ignore_errors=True)
    # innermost paragraph-like elements: the text between an opening p/li/dd and the next block tag
    paras = []
    for m in re.finditer(r"(?is)<(p|li|dd)\b[^>]*>(.*?)(?=<(?:/?(?:p|li|dd|div|h[1-6]|ul|ol|dl|table|blockquote|pre)\b|hr\b))", text):
        for line in re.split(r"(?i)<br\b[^>]*>", m.group(2)):  # a verse line is a unit of its own
            w = words(line)
            if len(w) >= least:
                paras.append(w)
    return paras

def part_order(name):
    number = re.search(r"(\d+)\.x?html?$", name)
    return (int(number.group(1)) if number else -1, name)

def epub_blocks(epub):
    z = zipfile.ZipFile(epub)
    text = " ".join(body(z.read(n).decode("utf-8", "replace")) for n in sorted(z.namelist(), key=part_order)
                    if n.endswith((".html", ".xhtml", ".htm")) and "titlepage" not in n
                    and not n.endswith("nav.xhtml"))
    return [w for piece in re.split(CUT, text) if (w := words(piece))]

def main(epub, mobi, least=8):
    paras, blocks = source_paragraphs(mobi, least), epub_blocks(epub)
    joined = [" " + " ".join(b) + " " for b in blocks]
    starts = defaultdict(list)  # first three words -> blocks where they occur, in order
    for i, b in enumerate(blocks):
        for k in range(len(b) - 2):
            if not starts[tuple(b[k:k + 3])] or starts[tuple(b[k:k + 3])][-1] != i:
                starts[tuple(b[k:k + 3])].append(i)
    whole, holder, split, last = 0, defaultdict(int), [], -1
    for p in paras:
        needle = " " + " ".join(p) + " "
        holding = [i for i in starts.get(tuple(p[:3]), ()) if needle in joined[i]]
        hit = next((i for i in holding if i > last), last if last in holding else (holding[0] if holding else None))
        if hit is None:
            split.append(" ".join(p[:12]))
        else:
            whole += 1
            holder[hit] += 1
            last = hit
    merged = sum(n for n in holder.values() if n > 1)
    n = len(paras)
    print(json.dumps({"book": os.path.basename(mobi), "paragraphs": n,
                      "whole": round(whole / n, 4) if n else None,
                      "merged": round(merged / n, 4) if n else None,
                      "split_examples": split[:5]}, ensure_ascii=False))

if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 8)
