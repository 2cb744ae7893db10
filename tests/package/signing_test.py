#!/usr/bin/python3
"""Authenticode signing of the package (cmake/signing.cmake) with a throwaway
self-signed certificate that the test makes with openssl: a small CMake
project installs the package's files with the signing options, as the
product's build does, and osslsigncode verifies every binary against that
certificate. The package installed without options stays unsigned.

    signing_test.py --source S --package P [--package-signed 0|1] [unittest args]

S is the top of the source tree, P the package as this build installs it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_hardening  # noqa: E402

ARGS = None
PASSWORD = "throwaway-%d" % os.getpid()


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120,
                          **kwargs)


def write_secret(path, text):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as handle:
        handle.write(text + "\n")


def make_signer(folder, name):
    """A self-signed code-signing certificate: {"cert", "key", "pfx", "password"} paths."""
    os.makedirs(folder)
    files = {kind: os.path.join(folder, name + suffix)
             for kind, suffix in (("cert", ".pem"), ("key", ".key"), ("pfx", ".pfx"), ("password", ".pass"))}
    # openssl reads a password file once per option: the key's and the PFX's need a copy each.
    key_password = os.path.join(folder, name + ".keypass")
    write_secret(files["password"], PASSWORD)
    write_secret(key_password, PASSWORD)
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=" + name,
                "-addext", "keyUsage=critical,digitalSignature", "-addext", "extendedKeyUsage=codeSigning",
                "-keyout", files["key"], "-passout", "file:" + key_password, "-out", files["cert"]])
    assert made.returncode == 0, made.stdout
    made = run(["openssl", "pkcs12", "-export", "-in", files["cert"], "-inkey", files["key"],
                "-passin", "file:" + key_password, "-out", files["pfx"], "-passout", "file:" + files["password"]])
    assert made.returncode == 0, made.stdout
    return files


def binaries_of(folder):
    return [os.path.relpath(path, folder) for path in pe_hardening.binaries([folder])]


def verify(path, cert):
    return run(["osslsigncode", "verify", "-CAfile", cert, "-in", path])


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="kovrane-signing-")
        cls.signer = make_signer(os.path.join(cls.scratch, "signer"), "KOVRANE throwaway test signer")
        cls.stranger = make_signer(os.path.join(cls.scratch, "stranger"), "Someone else")
        cls.shipped = binaries_of(ARGS.package)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def configure(self, name, **options):
        """A project that installs the package's files and includes the signing
        module with the options; returns (its build folder, the configure run)."""
        source = os.path.join(self.scratch, name, "source")
        build = os.path.join(self.scratch, name, "build")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as handle:
            handle.write("cmake_minimum_required(VERSION 3.25)\nproject(signing_check NONE)\n"
                         "install(DIRECTORY [[%s/]] DESTINATION .)\ninclude([[%s/cmake/signing.cmake]])\n"
                         % (ARGS.package, ARGS.source))
        command = ["cmake", "-G", "Ninja", "-S", source, "-B", build]
        command += ["-D%s=%s" % (key, value) for key, value in options.items()]
        return build, run(command)

    def install_signed(self, name, **options):
        build, configured = self.configure(name, **options)
        self.assertEqual(configured.returncode, 0, configured.stdout)
        prefix = os.path.join(self.scratch, name, "package")
        installed = run(["cmake", "--install", build, "--prefix", prefix])
        return prefix, installed

    def test_the_package_is_signed_only_when_the_build_has_a_certificate(self):
        self.assertTrue(self.shipped)
        for name in self.shipped:
            signed, _ = pe_hardening.examine_file(os.path.join(ARGS.package, name))["signed"]
            self.assertEqual(signed, ARGS.package_signed == 1, name)

    def test_every_binary_is_signed_and_verifies_with_either_form_of_certificate(self):
        forms = {
            "pfx": dict(KOVRANE_SIGN_PFX=self.signer["pfx"], KOVRANE_SIGN_PASSWORD_FILE=self.signer["password"]),
            "key-and-cert": dict(KOVRANE_SIGN_CERT=self.signer["cert"], KOVRANE_SIGN_KEY=self.signer["key"],
                                 KOVRANE_SIGN_PASSWORD_FILE=self.signer["password"]),
        }
        for form, options in forms.items():
            with self.subTest(form=form):
                prefix, installed = self.install_signed(form, **options)
                self.assertEqual(installed.returncode, 0, installed.stdout)
                self.assertNotIn(PASSWORD, installed.stdout)
                self.assertEqual(binaries_of(prefix), self.shipped)
                signed = sorted(os.path.relpath(os.path.normpath(line.split("Signed: ", 1)[1]), prefix)
                                for line in installed.stdout.splitlines() if "Signed: " in line)
                self.assertEqual(signed, self.shipped)
                for name in self.shipped:
                    checked = verify(os.path.join(prefix, name), self.signer["cert"])
                    self.assertEqual(checked.returncode, 0, name + "\n" + checked.stdout)
                    self.assertIn("Signature verification: ok", checked.stdout, name)
                # Only the binaries: the guide is copied as it is.
                with open(os.path.join(prefix, "README.md"), "rb") as signed, \
                        open(os.path.join(ARGS.package, "README.md"), "rb") as plain:
                    self.assertEqual(signed.read(), plain.read())

    def test_a_signature_holds_only_for_its_certificate_and_the_unchanged_file(self):
        prefix, installed = self.install_signed(
            "tampered", KOVRANE_SIGN_PFX=self.signer["pfx"], KOVRANE_SIGN_PASSWORD_FILE=self.signer["password"])
        self.assertEqual(installed.returncode, 0, installed.stdout)
        driver = os.path.join(prefix, "bin", "KOVRANE.dll")
        self.assertNotEqual(verify(driver, self.stranger["cert"]).returncode, 0)
        with open(driver, "rb") as handle:
            code = pe_hardening.Image(handle.read()).sections[0].raw_offset
        with open(driver, "r+b") as handle:
            handle.seek(code)
            byte = handle.read(1)
            handle.seek(code)
            handle.write(bytes([byte[0] ^ 0xFF]))
        checked = verify(driver, self.signer["cert"])
        self.assertNotEqual(checked.returncode, 0, checked.stdout)

    def test_a_wrong_password_fails_the_install_and_names_the_file(self):
        wrong = os.path.join(self.scratch, "wrong.pass")
        write_secret(wrong, "not the password")
        _, installed = self.install_signed("wrong-password", KOVRANE_SIGN_PFX=self.signer["pfx"],
                                           KOVRANE_SIGN_PASSWORD_FILE=wrong)
        self.assertNotEqual(installed.returncode, 0)
        self.assertRegex(" ".join(installed.stdout.split()), r"Signing \S+\.(exe|dll|DLL) failed")

    def test_options_that_do_not_fit_together_stop_the_configuration(self):
        cases = {
            "both-forms": (dict(KOVRANE_SIGN_PFX=self.signer["pfx"], KOVRANE_SIGN_CERT=self.signer["cert"],
                                KOVRANE_SIGN_KEY=self.signer["key"]), "not both"),
            "cert-alone": (dict(KOVRANE_SIGN_CERT=self.signer["cert"]), "go together"),
            "missing-file": (dict(KOVRANE_SIGN_PFX=os.path.join(self.scratch, "absent.pfx")), "is no file"),
            "missing-password-file": (dict(KOVRANE_SIGN_PFX=self.signer["pfx"],
                                           KOVRANE_SIGN_PASSWORD_FILE=os.path.join(self.scratch, "absent.pass")),
                                      "is no file"),
        }
        for name, (options, message) in cases.items():
            with self.subTest(case=name):
                _, configured = self.configure(name, **options)
                self.assertNotEqual(configured.returncode, 0, configured.stdout)
                self.assertIn(message, " ".join(configured.stdout.split()))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--package-signed", type=int, choices=(0, 1), default=0,
                        help="1: the build was given a certificate, so its package is signed")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
