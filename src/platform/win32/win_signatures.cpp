// Signature checks through the system: BCrypt (CNG) for ECDSA P-256 over
// SHA-256, WinVerifyTrust for a program's publisher signature. Implements:
// Signatures::verifyP256, trustedSigner.
#include "platform/sha256.h"
#include "platform/signatures.h"
#include "platform/win32/win_parts.h"
// After windows.h, which they need.
#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/win_handles.h"

namespace pemra::win32 {
namespace {

std::string ntText(const char* step, NTSTATUS st) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(st));
  return std::string("signature: ") + step + " failed (" + buf + ")";
}

// The message's digest through the build's own SHA-256 (win_sha256.cpp).
std::expected<platform::Sha256Digest, std::string> sha256Of(std::string_view message) {
  auto run = platform::makeNativeSha256()->begin();
  if (!run) return std::unexpected(run.error());
  (*run)->update(message);
  return (*run)->finish();
}

// A chain that does not reach a trusted root, or whose links do not hold.
constexpr DWORD kBrokenChain = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                               CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC;

class CngSignatures : public platform::Signatures {
 public:
  std::expected<bool, std::string> verifyP256(const platform::P256PublicKey& xy,
                                              std::string_view message,
                                              const platform::P256Signature& rs) override {
    auto digest = sha256Of(message);
    if (!digest) return std::unexpected(digest.error());
    BCRYPT_ALG_HANDLE rawAlg = nullptr;
    NTSTATUS st = BCryptOpenAlgorithmProvider(&rawAlg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (st < 0) return std::unexpected(ntText("open ecdsa", st));
    Algorithm alg(rawAlg);
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + xy.size());
    BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &head, sizeof head);
    std::memcpy(blob.data() + sizeof head, xy.data(), xy.size());
    BCRYPT_KEY_HANDLE rawKey = nullptr;
    st = BCryptImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &rawKey, blob.data(),
                             static_cast<ULONG>(blob.size()), 0);
    // A point off the curve is no key: nothing can be signed with it.
    if (st < 0) return false;
    Key key(rawKey);
    st = BCryptVerifySignature(key.get(), nullptr, digest->data(),
                               static_cast<ULONG>(digest->size()), const_cast<PUCHAR>(rs.data()),
                               static_cast<ULONG>(rs.size()), 0);
    if (st >= 0) return true;
    if (st == static_cast<NTSTATUS>(0xC000A000L)) return false;  // STATUS_INVALID_SIGNATURE
    return std::unexpected(ntText("verify", st));
  }

  std::expected<std::string, std::string> trustedSigner(const std::string& path) override {
    std::wstring wpath = wide(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wpath.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation lists need the network at the moment of the update; a
    // revoked publisher is handled by changing the expected publisher.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    std::string signer;
    if (verdict == ERROR_SUCCESS) {
      CRYPT_PROVIDER_DATA* prov = WTHelperProvDataFromStateData(data.hWVTStateData);
      CRYPT_PROVIDER_SGNR* sgnr =
          prov ? WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0) : nullptr;
      CRYPT_PROVIDER_CERT* cert = sgnr ? WTHelperGetProvCertFromChain(sgnr, 0) : nullptr;
      // WinVerifyTrust has built the signer's chain; it must also end in a
      // root that this machine trusts (Wine's WinVerifyTrust does not insist).
      if (sgnr && sgnr->pChainContext) {
        CERT_CHAIN_POLICY_PARA para{};
        para.cbSize = sizeof para;
        // Time validity is WinVerifyTrust's to judge (a timestamp can vouch
        // for a certificate that has expired since).
        para.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, sgnr->pChainContext, &para,
                                              &status))
          verdict = static_cast<LONG>(GetLastError());
        else if (status.dwError != 0)
          verdict = static_cast<LONG>(status.dwError);
        else if (sgnr->pChainContext->TrustStatus.dwErrorStatus & kBrokenChain)
          verdict = static_cast<LONG>(CERT_E_CHAINING);
      } else {
        verdict = static_cast<LONG>(TRUST_E_NOSIGNATURE);
      }
      if (verdict == ERROR_SUCCESS && cert && cert->pCert) {
        wchar_t name[512];
        DWORD n = CertGetNameStringW(cert->pCert, CERT_NAME_ATTR_TYPE, 0,
                                     const_cast<char*>(szOID_COMMON_NAME), name, 512);
        if (n > 1) signer = narrow(std::wstring_view(name, n - 1));
      }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (verdict != ERROR_SUCCESS) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(verdict));
      return std::unexpected(std::string("WinVerifyTrust ") + code);
    }
    if (signer.empty()) return std::unexpected("签名里没有发布者名称");
    return signer;
  }
};

}  // namespace
}  // namespace pemra::win32

namespace pemra::platform {
std::unique_ptr<Signatures> makeNativeSignatures() {
  return std::make_unique<win32::CngSignatures>();
}
}  // namespace pemra::platform
