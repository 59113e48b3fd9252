#!/usr/bin/env python3
"""A CGI for a real web server (busybox httpd): saves what an upload posted as
<script name>.json in its folder (the email parser's parts), and answers 200."""
import json
import os
import sys

from multipart import multipart_summary

length = int(os.environ.get("CONTENT_LENGTH") or 0)
data = sys.stdin.buffer.read(length)
summary = multipart_summary(os.environ.get("CONTENT_TYPE", ""), data)
summary["received"] = len(data)
summary["method"] = os.environ.get("REQUEST_METHOD", "")
name = os.path.basename(os.environ.get("SCRIPT_NAME", "upload"))
with open(name + ".json", "w") as f:
    json.dump(summary, f)
sys.stdout.write("Content-Type: text/plain\r\n\r\nok\n")
