"""Reads one stored message with Python's email package under its strict
default policy and prints what a mail client would see, as JSON: the
defects found, the decoded Subject, From and To, and each text part with
its decoded text (and, for format=flowed, the text with its flow undone),
and each file part: its name, type, Content-ID, the multipart it sits in,
the size and SHA-256 of its decoded bytes, and for a PDF the text
pdftotext finds in it.

Run with Debian's python3: check_mime.py MESSAGE_FILE
"""
import hashlib
import json
import shutil
import subprocess
import sys
import tempfile
from email import policy
from email.parser import BytesParser


def unflow(text):
    """RFC 3676 with DelSp=no: a line ending in a blank goes on in the next."""
    out, current = [], ""
    for line in text.split("\n"):
        if line.startswith(" "):
            line = line[1:]
        if line.endswith(" "):
            current += line
        else:
            out.append(current + line)
            current = ""
    if current:
        out.append(current)
    return "\n".join(out)


def pdf_text(data):
    """The text pdftotext finds in a PDF, or "" when it cannot read it."""
    if not shutil.which("pdftotext"):
        return ""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as pdf:
        pdf.write(data)
        pdf.flush()
        done = subprocess.run(["pdftotext", "-q", pdf.name, "-"], capture_output=True)
        return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    defects = [type(d).__name__ for d in msg.defects]
    # The multipart type each part sits in, to tell related from mixed.
    parents = {}
    for container in msg.walk():
        if container.is_multipart():
            for child in container.get_payload():
                parents[id(child)] = container.get_content_type()
    for name in ("subject", "from", "to", "date", "message-id", "list-unsubscribe"):
        value = msg[name]
        if value is not None:
            defects += ["%s: %s" % (name, type(d).__name__) for d in value.defects]
    parts = []
    files = []
    for part in msg.walk():
        defects += [type(d).__name__ for d in part.defects]
        if part.is_multipart():
            continue
        if part.get_content_maintype() != "text" or part.get_filename():
            data = part.get_payload(decode=True) or b""
            files.append({"type": part.get_content_type(),
                          "filename": part.get_filename() or "",
                          "disposition": part.get_content_disposition() or "",
                          "content_id": part.get("Content-ID", ""),
                          "parent": parents.get(id(part), ""),
                          "size": len(data),
                          "sha256": hashlib.sha256(data).hexdigest(),
                          "pdf_text": pdf_text(data) if part.get_content_type() == "application/pdf" else ""})
            continue
        text = part.get_content().replace("\r\n", "\n")
        entry = {"type": part.get_content_type(),
                 "charset": part.get_content_charset(),
                 "encoding": part.get("Content-Transfer-Encoding", ""),
                 "text": text}
        if part.get_param("format") == "flowed":
            entry["flowed"] = unflow(text)
        parts.append(entry)
    sender = msg["from"].addresses[0] if msg["from"] else None
    recipient = msg["to"].addresses[0] if msg["to"] else None
    print(json.dumps({
        "defects": defects,
        "subject": str(msg["subject"] or ""),
        "from_name": sender.display_name if sender else "",
        "from_address": sender.addr_spec if sender else "",
        "to": str(msg["to"] or ""),
        "to_name": recipient.display_name if recipient else "",
        "to_address": recipient.addr_spec if recipient else "",
        "list_unsubscribe": str(msg["list-unsubscribe"] or ""),
        "longest_line": max((len(l) for l in raw.split(b"\n")), default=0),
        "parts": parts,
        "files": files,
    }))


if __name__ == "__main__":
    main()
