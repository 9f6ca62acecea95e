#!/usr/bin/python3
"""Writes the seed files of the document readers' fuzzers into fuzz/corpus: a small PDF with a
compressed page and one encrypted with a user password (reportlab), a message with a base64
attachment, a quoted-printable part and an attached message, an mbox of two (email), and a small
database with a rowid table, a WITHOUT ROWID table and an index (sqlite3). Run from anywhere with
the system's python3 (Debian python3-reportlab); the files are committed, so this is needed only to
change them."""
import mailbox
import os
import sqlite3
from email import encoders
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

from reportlab.lib.pdfencrypt import StandardEncryption
from reportlab.pdfgen import canvas

corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')


def folder(name):
    path = os.path.join(corpus, name)
    os.makedirs(path, exist_ok=True)
    return path


def pdf(path, encrypt=None):
    c = canvas.Canvas(path, encrypt=encrypt, invariant=1)
    c.drawString(72, 720, 'card 4111 1111 1111 1111')
    c.showPage()
    c.drawString(72, 720, 'Z\u00fcrich 5555555555554444')
    c.showPage()
    c.save()


pdfs = folder('fuzz_PdfText')
pdf(os.path.join(pdfs, 'plain.pdf'))
pdf(os.path.join(pdfs, 'user.pdf'), StandardEncryption('user', ownerPassword='owner'))

mails = folder('fuzz_MailParts')
message = MIMEMultipart(boundary='===============6390357267521505365==')
message['Subject'] = '=?utf-8?q?R=C3=A9f_4111111111111111?='
message['From'] = 'a@example.com'
body = MIMEText('Gr\u00fc\u00dfe 4111111111111111 end\n', 'plain', 'iso-8859-1')
message.attach(body)
csv = MIMEBase('text', 'csv')
csv.set_payload(b'id,pan\n1,5555555555554444\n')
encoders.encode_base64(csv)
csv.add_header('Content-Disposition', 'attachment', filename='orders.csv')
message.attach(csv)
inner = MIMEText('inner 6011111111111117\n')
inner['Subject'] = 'forwarded'
message.attach(MIMEMessage(inner))
with open(os.path.join(mails, 'message.eml'), 'wb') as f:
    f.write(message.as_bytes())
box_path = os.path.join(mails, 'two.mbox')
if os.path.exists(box_path):
    os.remove(box_path)
box = mailbox.mbox(box_path)
box.add(MIMEText('first 4012888888881881\n'))
box.add(message)
box.flush()
box.close()

databases = folder('fuzz_SqliteCells')
db_path = os.path.join(databases, 'shop.db')
if os.path.exists(db_path):
    os.remove(db_path)
db = sqlite3.connect(db_path)
db.executescript('''
PRAGMA page_size = 512;
CREATE TABLE orders (id INTEGER PRIMARY KEY, pan INTEGER, amount REAL, note TEXT, raw BLOB);
INSERT INTO orders VALUES (42, 4111111111111111, 12.5, 'paid 5555 5555 5555 4444', x'0034');
CREATE TABLE cards (pan TEXT PRIMARY KEY, holder TEXT) WITHOUT ROWID;
INSERT INTO cards VALUES ('6011111111111117', 'b');
CREATE INDEX orders_note ON orders(note);
''')
db.commit()
db.execute('VACUUM')
db.close()
