// The independent side of the time-stamp interoperability fixtures, on
// BouncyCastle's TSP classes. "make <dir>" writes a small PKI (an EC root,
// an EC and an RSA time-stamping authority under it), the stamped data,
// two requests and BouncyCastle's answers to them (an EC token with the
// version 2 signing-certificate attribute, an RSA token with the version 1
// attribute and no certificates, a rejection); "verify <dir>" reads the
// responses this library made (<dir>/ours/*.der, answers to the requests
// of <dir>) and writes its verdicts on them, and on each of them with its
// last byte changed, to <dir>/ours/verdicts.txt.
// tests/ts/bc/make_fixtures.sh runs both; the outputs are committed.

import java.io.File;
import java.io.PrintWriter;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.Security;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.Date;
import java.util.List;

import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.cmp.PKIFailureInfo;
import org.bouncycastle.asn1.cmp.PKIStatus;
import org.bouncycastle.asn1.nist.NISTObjectIdentifiers;
import org.bouncycastle.asn1.oiw.OIWObjectIdentifiers;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.BasicConstraints;
import org.bouncycastle.asn1.x509.ExtendedKeyUsage;
import org.bouncycastle.asn1.x509.Extension;
import org.bouncycastle.asn1.x509.GeneralName;
import org.bouncycastle.asn1.x509.KeyPurposeId;
import org.bouncycastle.asn1.x509.KeyUsage;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.X509v3CertificateBuilder;
import org.bouncycastle.cert.jcajce.JcaX509v3CertificateBuilder;
import org.bouncycastle.cms.SignerInfoGenerator;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoVerifierBuilder;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.operator.DigestCalculator;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaContentVerifierProviderBuilder;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;
import org.bouncycastle.tsp.TSPAlgorithms;
import org.bouncycastle.tsp.TimeStampRequest;
import org.bouncycastle.tsp.TimeStampRequestGenerator;
import org.bouncycastle.tsp.TimeStampResponse;
import org.bouncycastle.tsp.TimeStampResponseGenerator;
import org.bouncycastle.tsp.TimeStampToken;
import org.bouncycastle.tsp.TimeStampTokenGenerator;
import org.bouncycastle.util.CollectionStore;

public final class TsPeer {
    static final String BC = "BC";
    static final ASN1ObjectIdentifier POLICY = new ASN1ObjectIdentifier("1.3.6.1.4.1.55555.1");
    static final byte[] DATA = "Data stamped by the independent peer.\n".getBytes(StandardCharsets.US_ASCII);
    // Tokens made here carry this time: 2025-01-02T03:04:05.678Z.
    static final Date GEN_TIME = new Date(1735787045678L);
    static final BigInteger NONCE = new BigInteger("0123456789abcdef", 16);

    static File dir;

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        dir = new File(args[1]);
        if (args[0].equals("make")) {
            make();
        } else if (args[0].equals("verify")) {
            verify();
        } else {
            throw new IllegalArgumentException("make or verify");
        }
    }

    static void write(String name, byte[] der) throws Exception {
        Files.write(new File(dir, name).toPath(), der);
    }

    static byte[] read(File f) throws Exception {
        return Files.readAllBytes(f.toPath());
    }

    static KeyPair ecKeys() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", BC);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        return g.generateKeyPair();
    }

    static KeyPair rsaKeys() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("RSA", BC);
        g.initialize(2048);
        return g.generateKeyPair();
    }

    static String signatureName(KeyPair k) {
        return k.getPrivate().getAlgorithm().equals("RSA") ? "SHA256withRSA" : "SHA256withECDSA";
    }

    // Valid from 2023 to 2050, so that the committed tokens keep verifying.
    static X509CertificateHolder cert(X500Name subject, PublicKey key, long serial, boolean ca,
                                      X509CertificateHolder issuer, KeyPair issuerKeys) throws Exception {
        X500Name issuerName = issuer == null ? subject : issuer.getSubject();
        X509v3CertificateBuilder b = new JcaX509v3CertificateBuilder(issuerName, BigInteger.valueOf(serial),
            new Date(1690000000000L), new Date(2524608000000L), subject, key);
        b.addExtension(Extension.basicConstraints, true, new BasicConstraints(ca));
        if (ca) {
            b.addExtension(Extension.keyUsage, true, new KeyUsage(KeyUsage.keyCertSign | KeyUsage.cRLSign));
        } else {
            b.addExtension(Extension.keyUsage, true, new KeyUsage(KeyUsage.digitalSignature));
            b.addExtension(Extension.extendedKeyUsage, true, new ExtendedKeyUsage(KeyPurposeId.id_kp_timeStamping));
        }
        return b.build(new JcaContentSignerBuilder(signatureName(issuerKeys)).setProvider(BC)
                           .build(issuerKeys.getPrivate()));
    }

    static DigestCalculator essDigest(ASN1ObjectIdentifier alg) throws Exception {
        return new JcaDigestCalculatorProviderBuilder().setProvider(BC).build().get(new AlgorithmIdentifier(alg));
    }

    static SignerInfoGenerator signer(KeyPair keys, X509CertificateHolder cert) throws Exception {
        return new JcaSignerInfoGeneratorBuilder(new JcaDigestCalculatorProviderBuilder().setProvider(BC).build())
            .build(new JcaContentSignerBuilder(signatureName(keys)).setProvider(BC).build(keys.getPrivate()), cert);
    }

    static void make() throws Exception {
        dir.mkdirs();
        KeyPair rootKeys = ecKeys(), ecKeys = ecKeys(), rsaKeys = rsaKeys();
        X509CertificateHolder root = cert(new X500Name("O=Peer TSA Test,CN=Peer TSA Root"), rootKeys.getPublic(), 1,
                                          true, null, rootKeys);
        X509CertificateHolder tsaEc = cert(new X500Name("O=Peer TSA Test,CN=Peer TSA EC"), ecKeys.getPublic(), 2,
                                           false, root, rootKeys);
        X509CertificateHolder tsaRsa = cert(new X500Name("O=Peer TSA Test,CN=Peer TSA RSA"), rsaKeys.getPublic(), 3,
                                            false, root, rootKeys);
        write("root.der", root.getEncoded());
        write("tsa_ec.der", tsaEc.getEncoded());
        write("tsa_rsa.der", tsaRsa.getEncoded());
        write("data.txt", DATA);

        // A SHA-256 request with policy, nonce and certificates asked for,
        // and a SHA-1 request with none of them.
        TimeStampRequestGenerator rg = new TimeStampRequestGenerator();
        rg.setCertReq(true);
        rg.setReqPolicy(POLICY);
        TimeStampRequest req = rg.generate(TSPAlgorithms.SHA256, MessageDigest.getInstance("SHA-256").digest(DATA),
                                           NONCE);
        write("request.der", req.getEncoded());
        TimeStampRequest reqSha1 = new TimeStampRequestGenerator().generate(
            TSPAlgorithms.SHA1, MessageDigest.getInstance("SHA-1").digest(DATA));
        write("request_sha1.der", reqSha1.getEncoded());

        // EC: signing-certificate v2 over SHA-256, accuracy 1 s 500 ms,
        // ordering, the authority's name, genTime to the millisecond.
        TimeStampTokenGenerator ec = new TimeStampTokenGenerator(signer(ecKeys, tsaEc),
                                                                 essDigest(NISTObjectIdentifiers.id_sha256), POLICY);
        ec.addCertificates(new CollectionStore<>(Arrays.asList(tsaEc)));
        ec.setAccuracySeconds(1);
        ec.setAccuracyMillis(500);
        ec.setOrdering(true);
        ec.setTSA(new GeneralName(tsaEc.getSubject()));
        ec.setResolution(TimeStampTokenGenerator.R_MILLISECONDS);
        TimeStampResponse ecResp = new TimeStampResponseGenerator(ec, TSPAlgorithms.ALLOWED)
            .generate(req, BigInteger.valueOf(4242), GEN_TIME);
        write("bc_ec.der", ecResp.getEncoded());

        // RSA: signing-certificate v1 over SHA-1, whole seconds, no
        // certificates in the token (the request asks for none).
        TimeStampTokenGenerator rsa = new TimeStampTokenGenerator(signer(rsaKeys, tsaRsa),
                                                                  essDigest(OIWObjectIdentifiers.idSHA1), POLICY);
        rsa.addCertificates(new CollectionStore<>(Arrays.asList(tsaRsa)));
        TimeStampResponse rsaResp = new TimeStampResponseGenerator(rsa, TSPAlgorithms.ALLOWED)
            .generate(reqSha1, BigInteger.valueOf(4243), GEN_TIME);
        write("bc_rsa.der", rsaResp.getEncoded());

        TimeStampResponse rejected = new TimeStampResponseGenerator(ec, TSPAlgorithms.ALLOWED)
            .generateFailResponse(PKIStatus.REJECTION, PKIFailureInfo.badAlg, "Unsupported algorithm.");
        write("bc_rejected.der", rejected.getEncoded());
    }

    // The verdict on one of our responses: "accepted", or "refused" and why.
    static String verdict(byte[] der, TimeStampRequest req, Collection<X509CertificateHolder> known,
                          X509CertificateHolder root) {
        try {
            TimeStampResponse resp = new TimeStampResponse(der);
            resp.validate(req);
            TimeStampToken token = resp.getTimeStampToken();
            X509CertificateHolder signerCert = null;
            List<X509CertificateHolder> pool = new ArrayList<>(known);
            @SuppressWarnings("unchecked")
            Collection<X509CertificateHolder> inToken = token.getCertificates().getMatches(null);
            pool.addAll(inToken);
            for (X509CertificateHolder c : pool) {
                if (token.getSID().match(c)) {
                    signerCert = c;
                }
            }
            if (signerCert == null) {
                return "refused no signer certificate";
            }
            token.validate(new JcaSimpleSignerInfoVerifierBuilder().setProvider(BC).build(signerCert));
            // The signer's chain up to our root, through the certificates at hand.
            X509CertificateHolder c = signerCert;
            for (int depth = 0; !c.getIssuer().equals(c.getSubject()); depth++) {
                X509CertificateHolder issuer = null;
                for (X509CertificateHolder i : pool) {
                    if (i.getSubject().equals(c.getIssuer())) {
                        issuer = i;
                    }
                }
                if (issuer == null || depth > 4) {
                    return "refused incomplete chain";
                }
                if (!c.isSignatureValid(new JcaContentVerifierProviderBuilder().setProvider(BC).build(issuer))) {
                    return "refused bad certificate signature";
                }
                c = issuer;
            }
            if (!c.equals(root)) {
                return "refused other root";
            }
            String digestName = req.getMessageImprintAlgOID().equals(TSPAlgorithms.SHA1) ? "SHA-1" : "SHA-256";
            if (!Arrays.equals(token.getTimeStampInfo().getMessageImprintDigest(),
                               MessageDigest.getInstance(digestName).digest(read(new File(dir, "data.txt"))))) {
                return "refused imprint";
            }
            return "accepted";
        } catch (Exception e) {
            return "refused " + e.getClass().getSimpleName() + ": " + e.getMessage();
        }
    }

    static void verify() throws Exception {
        File ours = new File(dir, "ours");
        X509CertificateHolder root = new X509CertificateHolder(read(new File(ours, "root.der")));
        List<X509CertificateHolder> known = new ArrayList<>();
        for (String n : new String[] {"root.der", "ca.der", "tsa_ec.der", "tsa_rsa.der"}) {
            known.add(new X509CertificateHolder(read(new File(ours, n))));
        }
        TimeStampRequest req = new TimeStampRequest(read(new File(dir, "request.der")));
        TimeStampRequest reqSha1 = new TimeStampRequest(read(new File(dir, "request_sha1.der")));
        File[] files = ours.listFiles((d, n) -> n.startsWith("resp_") && n.endsWith(".der"));
        Arrays.sort(files);
        try (PrintWriter out = new PrintWriter(new File(ours, "verdicts.txt"), "US-ASCII")) {
            for (File f : files) {
                String name = f.getName();
                TimeStampRequest r = name.contains("sha1") ? reqSha1 : req;
                byte[] der = read(f);
                out.println(name + " " + verdict(der, r, known, root));
                byte[] changed = der.clone();
                changed[changed.length - 1] ^= 0x01;
                out.println(name + "+last-byte " + verdict(changed, r, known, root));
            }
        }
    }
}
