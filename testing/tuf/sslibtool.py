#!/usr/bin/python3
# Copyright the vxkit authors. Licensed under the Apache License 2.0.
"""An independent TUF toolkit for the tests: securesystemslib's canonical
JSON, keys and signatures, driven by JSON on standard input.

  canonical          stdin: any JSON          stdout: its canonical form
  sign SCHEME        stdin: a "signed" object  stdout: {"key", "keyid", "sig"}
                     (a new key of SCHEME signs the canonical form)
  verify             stdin: {"key", "sig", "data"}  stdout: "valid" or "invalid"
"""
import json
import sys

from securesystemslib import formats, keys


def new_key(scheme):
    if scheme == "ed25519":
        return keys.generate_ed25519_key()
    if scheme == "ecdsa-sha2-nistp256":
        return keys.generate_ecdsa_key()
    if scheme == "rsassa-pss-sha256":
        return keys.generate_rsa_key(2048)
    raise SystemExit("unknown scheme " + scheme)


def public_object(key):
    return keys.format_keyval_to_metadata(key["keytype"], key["scheme"], key["keyval"])


def main():
    command = sys.argv[1]
    given = json.load(sys.stdin)
    if command == "canonical":
        sys.stdout.write(formats.encode_canonical(given))
    elif command == "sign":
        key = new_key(sys.argv[2])
        signature = keys.create_signature(key, formats.encode_canonical(given).encode())
        json.dump({"key": public_object(key), "keyid": key["keyid"], "sig": signature["sig"]},
                  sys.stdout)
    elif command == "verify":
        public = given["key"]
        key = {"keytype": public["keytype"], "scheme": public["scheme"],
               "keyval": public["keyval"], "keyid": "0" * 64}
        signature = {"keyid": key["keyid"], "sig": given["sig"]}
        ok = keys.verify_signature(key, signature, given["data"].encode())
        sys.stdout.write("valid" if ok else "invalid")


main()
