#!/usr/bin/python3
"""Reads a stored mail with Python's email package and prints what the tests compare, one item a line:

  defects=<number of parse defects>
  header:<Name>=<decoded text, UTF-8>          for From, Reply-To, To, Subject, Date, Mime-Version, Bcc
  date-valid=<0|1>
  content-type=<type of the whole message>
  part=<content type>|<file name or ->|<sha256 of the decoded payload>|<decoded length>
  text=<first text/plain part, decoded from iso-8859-1 to UTF-8, with \\r and \\n escaped>
"""
import email
import email.header
import email.policy
import email.utils
import hashlib
import sys


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value)))


def main():
    raw = open(sys.argv[1], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    defects = list(msg.defects)
    for part in msg.walk():
        defects += part.defects
    print(f"defects={len(defects)}")
    for name in ["From", "Reply-To", "To", "Subject", "Date", "Mime-Version", "Bcc"]:
        value = msg.get(name)
        if value is not None:
            print(f"header:{name}={decoded(value)}")
    try:
        print(f"date-valid={1 if email.utils.parsedate_to_datetime(msg['Date']) else 0}")
    except Exception:
        print("date-valid=0")
    print(f"content-type={msg.get_content_type()}")
    text_done = False
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        name = part.get_filename() or "-"
        print(f"part={part.get_content_type()}|{name}|{hashlib.sha256(payload).hexdigest()}|{len(payload)}")
        if part.get_content_type() == "text/plain" and not text_done:
            text = payload.decode("iso-8859-1").replace("\r", "\\r").replace("\n", "\\n")
            print(f"text={text}")
            text_done = True


if __name__ == "__main__":
    main()
