"""The test servers' TLS: a throw-away certificate for 127.0.0.1 and localhost, made with openssl."""
import ssl
import subprocess


def make_tls_context(folder):
    """Writes folder/cert.pem (the tests trust that file) and folder/key.pem; a server context."""
    cert, key = folder + "/cert.pem", folder + "/key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-keyout", key, "-out", cert, "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context
