#!/usr/bin/python3
"""Writes the corpus the document benchmark scans: PDFs as reportlab writes them by default
(compressed pages, a few pages each, invoice-like lines with amounts, dates and order numbers) and
e-mail messages as Python's email package writes them (multipart, a quoted-printable UTF-8 body,
sometimes an HTML alternative, a base64 text/csv attachment, a small PDF attachment), with card
numbers planted in some pages, bodies, CSV attachments and attached PDFs.

Usage: make_doc_corpus.py OUTDIR [--pdfs 300] [--mails 3000] [--seed 22]

Writes OUTDIR/pdf/NNNN.pdf, OUTDIR/mail/NNNNN.eml and OUTDIR/planted.json: how many numbers were
planted in the PDFs, in the messages' text parts (bodies and CSV attachments) and in the PDFs
attached to messages. Needs Debian's python3-reportlab: run with /usr/bin/python3.
"""
import argparse
import io
import json
import os
import random
import sys

from email.message import EmailMessage
from email.policy import SMTP

from reportlab.pdfgen import canvas

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_numbers import check_digit  # noqa: E402

WORDS = ("invoice order delivery account customer payment total amount due shipping address street "
         "please confirm reference balance statement quarter receipt refund service period thank you "
         "regards team office schedule meeting report project budget approved pending").split()
NAMES = ["Anna Berg", "Jonas Keller", "Maria Rossi", "Luis Ortega", "Chen Wei", "Sara Lindqvist", "Tomás Novák"]


def card(rng):
    """A valid 16-digit number of one of the common brands, written in groups of four or in one run."""
    prefix = rng.choice(["4", "51", "52", "55", "6011"])
    body = prefix + "".join(rng.choice("0123456789") for _ in range(15 - len(prefix)))
    digits = body + check_digit(body)
    if rng.random() < 0.5:
        return " ".join(digits[i:i + 4] for i in range(0, 16, 4))
    return digits


def sentence(rng, words=10):
    return " ".join(rng.choice(WORDS) for _ in range(words)).capitalize() + "."


def filler_line(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return f"Order {rng.randrange(100000, 999999)}  {rng.randrange(1, 40)} x {rng.randrange(1, 999)}.{rng.randrange(100):02d} EUR"
    if kind == 1:
        return f"Date 2026-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}  ref {rng.randrange(1000, 9999)}-{rng.randrange(100, 999)}"
    return sentence(rng, rng.randrange(6, 13))


def make_pdf(rng, pages, numbers):
    """A PDF of pages pages of 40 lines, with numbers card numbers on random lines."""
    where = {(rng.randrange(pages), rng.randrange(40)) for _ in range(numbers)}
    while len(where) < numbers:
        where.add((rng.randrange(pages), rng.randrange(40)))
    out = io.BytesIO()
    c = canvas.Canvas(out)
    for page in range(pages):
        c.setFont("Helvetica", 10)
        for line in range(40):
            text = filler_line(rng)
            if (page, line) in where:
                text = f"Card on file {card(rng)} for {rng.choice(NAMES)}"
            c.drawString(50, 800 - 18 * line, text)
        c.showPage()
    c.save()
    return out.getvalue()


def make_mail(rng, index, attached_pdfs, planted):
    m = EmailMessage()
    m["From"] = f"{rng.choice(NAMES)} <sender{rng.randrange(50)}@example.com>"
    m["To"] = f"<desk{rng.randrange(20)}@example.org>"
    m["Subject"] = f"{rng.choice(WORDS).capitalize()} {rng.randrange(10000)}"
    m["Date"] = f"Fri, {rng.randrange(1, 28)} Nov 2026 10:{rng.randrange(60):02d}:00 +0100"
    m["Message-ID"] = f"<{index}.{rng.randrange(1 << 30)}@example.com>"
    lines = [f"Grüße aus dem Büro, {rng.choice(NAMES)}"]
    lines += [filler_line(rng) for _ in range(rng.randrange(10, 50))]
    if rng.random() < 0.2:
        # A long line, so quoted-printable breaks it with soft line breaks, sometimes inside the number.
        at = rng.randrange(1, len(lines))
        lines[at] = "Please charge the card " + card(rng) + " " + sentence(rng, 20)
        planted["mail_text"] += 1
    m.set_content("\n".join(lines) + "\n", cte="quoted-printable")
    if rng.random() < 0.3:
        m.add_alternative("<html><body>" + "".join(f"<p>{sentence(rng)}</p>" for _ in range(8)) + "</body></html>",
                          subtype="html")
    if rng.random() < 0.3:
        rows = ["id,name,amount,pan"]
        for i in range(rng.randrange(5, 40)):
            pan = ""
            if rng.random() < 0.05:
                pan = card(rng).replace(" ", "")
                planted["mail_text"] += 1
            rows.append(f"{i},{rng.choice(NAMES)},{rng.randrange(1, 999)}.{rng.randrange(100):02d},{pan}")
        m.add_attachment(("\n".join(rows) + "\n").encode(), maintype="text", subtype="csv",
                         filename=f"orders-{index}.csv")
    if rng.random() < 0.1:
        pdf, numbers = rng.choice(attached_pdfs)
        m.add_attachment(pdf, maintype="application", subtype="pdf", filename=f"invoice-{index}.pdf")
        planted["mail_pdf"] += numbers
    return m.as_bytes(policy=SMTP)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--pdfs", type=int, default=300)
    parser.add_argument("--mails", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=22)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(os.path.join(args.outdir, "pdf"), exist_ok=True)
    os.makedirs(os.path.join(args.outdir, "mail"), exist_ok=True)
    planted = {"pdf": 0, "mail_text": 0, "mail_pdf": 0}
    for i in range(args.pdfs):
        numbers = rng.choice([0, 0, 1, 2])
        with open(os.path.join(args.outdir, "pdf", f"{i:04d}.pdf"), "wb") as f:
            f.write(make_pdf(rng, rng.randrange(2, 6), numbers))
        planted["pdf"] += numbers
    attached = []
    for i in range(12):
        numbers = i % 2
        attached.append((make_pdf(rng, 1, numbers), numbers))
    for i in range(args.mails):
        with open(os.path.join(args.outdir, "mail", f"{i:05d}.eml"), "wb") as f:
            f.write(make_mail(rng, i, attached, planted))
    with open(os.path.join(args.outdir, "planted.json"), "w") as f:
        json.dump(planted, f)
    print(json.dumps(planted))


if __name__ == "__main__":
    main()
