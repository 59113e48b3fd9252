"""The parts of a multipart/form-data body as Python's email parser reads them."""
import email.parser
import email.policy


def multipart_summary(content_type, data):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + data)
    parts = []
    if message.is_multipart():
        for part in message.iter_parts():
            payload = part.get_payload(decode=True) or b""
            parts.append({"name": part.get_param("name", header="content-disposition"),
                          "filename": part.get_filename(), "type": part.get_content_type(),
                          "size": len(payload), "hex": payload.hex()})
    return {"content_type": content_type, "parts": parts}
