#!/usr/bin/python3
# Copyright the vxkit authors. Licensed under the Apache License 2.0.
"""An independent TUF toolkit for the tests: securesystemslib's canonical
JSON, keys and signatures, driven by JSON on standard input.

  canonical          stdin: any JSON          stdout: its canonical form
  sign SCHEME        stdin: a "signed" object  stdout: {"key", "keyid", "sig"}
                     (a new key of SCHEME signs the canonical form)
  verify             stdin: {"key", "sig", "data"}  stdout: "valid" or "invalid"
  check-role ROLE    stdin: {"root": root document, "document": ROLE's document}
                     stdout: the number of valid signatures of ROLE's keys
  repository DIR NOW  writes a repository signed by securesystemslib keys (all
                     three types), consistent snapshots, expiring a day after
                     NOW (Unix seconds), with the target "dir/file.txt"
"""
import json
import sys

from securesystemslib import formats, keys


def new_key(scheme):
    if scheme == "ed25519":
        return keys.generate_ed25519_key()
    if scheme == "ecdsa-sha2-nistp256":
        return keys.generate_ecdsa_key()
    if scheme in ("rsassa-pss-sha256", "rsa-pkcs1v15-sha256"):
        return keys.generate_rsa_key(2048, scheme=scheme)
    raise SystemExit("unknown scheme " + scheme)


def public_object(key):
    return keys.format_keyval_to_metadata(key["keytype"], key["scheme"], key["keyval"])


def check_role(role, root, document):
    keyids = root["signed"]["roles"][role]["keyids"]
    data = formats.encode_canonical(document["signed"]).encode()
    valid = 0
    for signature in document["signatures"]:
        if signature["keyid"] not in keyids:
            continue
        public = root["signed"]["keys"][signature["keyid"]]
        key = dict(public, keyid=signature["keyid"])
        if keys.verify_signature(key, signature, data):
            valid += 1
    return valid


def write_repository(directory, now):
    import hashlib
    import os
    import time

    expires = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now + 86400))
    os.makedirs(directory + "/metadata", exist_ok=True)
    os.makedirs(directory + "/targets/dir", exist_ok=True)
    role_keys = {"root": keys.generate_ed25519_key(), "timestamp": keys.generate_ecdsa_key(),
                 "snapshot": keys.generate_rsa_key(2048), "targets": keys.generate_ed25519_key()}

    def sign(signed, role):
        data = formats.encode_canonical(signed).encode()
        signature = keys.create_signature(role_keys[role], data)
        return json.dumps({"signatures": [signature], "signed": signed}, indent=2).encode()

    def put(name, data):
        with open(directory + "/metadata/" + name, "wb") as out:
            out.write(data)

    def meta(version, data):
        return {"version": version, "length": len(data),
                "hashes": {"sha256": hashlib.sha256(data).hexdigest()}}

    root = {"_type": "root", "spec_version": "1.0.31", "version": 1, "expires": expires,
            "consistent_snapshot": True,
            "keys": {k["keyid"]: public_object(k) for k in role_keys.values()},
            "roles": {role: {"keyids": [k["keyid"]], "threshold": 1}
                      for role, k in role_keys.items()}}
    root_data = sign(root, "root")
    put("1.root.json", root_data)
    put("root.json", root_data)
    content = b"a target written by securesystemslib\n"
    digest = hashlib.sha256(content).hexdigest()
    with open(directory + "/targets/dir/" + digest + ".file.txt", "wb") as out:
        out.write(content)
    targets = {"_type": "targets", "spec_version": "1.0.31", "version": 1, "expires": expires,
               "targets": {"dir/file.txt": {"length": len(content),
                                            "hashes": {"sha256": digest},
                                            "custom": {"level": "IP21002"}}}}
    targets_data = sign(targets, "targets")
    put("1.targets.json", targets_data)
    snapshot = {"_type": "snapshot", "spec_version": "1.0.31", "version": 1, "expires": expires,
                "meta": {"targets.json": meta(1, targets_data)}}
    snapshot_data = sign(snapshot, "snapshot")
    put("1.snapshot.json", snapshot_data)
    timestamp = {"_type": "timestamp", "spec_version": "1.0.31", "version": 1,
                 "expires": expires, "meta": {"snapshot.json": meta(1, snapshot_data)}}
    put("timestamp.json", sign(timestamp, "timestamp"))


def main():
    command = sys.argv[1]
    if command == "repository":
        write_repository(sys.argv[2], int(sys.argv[3]))
        return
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
    elif command == "check-role":
        sys.stdout.write(str(check_role(sys.argv[2], given["root"], given["document"])))


main()
