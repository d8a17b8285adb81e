// The independent side of the CMP and CRMF interoperability fixtures, on
// BouncyCastle's CMP and CRMF classes. "make <dir>" writes a small PKI,
// messages of every kind this library reads (each with password-based MAC
// and with signature protection), an encrypted certificate and a table of
// password-based MACs; "verify <dir>" reads the messages this library made
// (<dir>/ours/*.der) and writes its verdicts to <dir>/ours/verdicts.txt;
// "serve <dir> <port> <count>" answers <count> HTTP POSTs on 127.0.0.1:<port>
// as a CA (ir, certConf, rr, genm; each answer protected as its request
// was), giving up after twenty seconds; "client <dir> <port> pbm|sig" runs
// ir, certConf, rr and genm against a server there and prints its verdict.
// tests/cmp/bc/make_fixtures.sh runs both; the outputs are committed.

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.io.PrintWriter;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.Security;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Date;
import java.util.List;

import org.bouncycastle.asn1.ASN1Encodable;
import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.DERNull;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.DERSequence;
import org.bouncycastle.asn1.DERUTF8String;
import org.bouncycastle.asn1.cmp.CMPCertificate;
import org.bouncycastle.asn1.cmp.CertConfirmContent;
import org.bouncycastle.asn1.cmp.CertOrEncCert;
import org.bouncycastle.asn1.cmp.CertRepMessage;
import org.bouncycastle.asn1.cmp.CertResponse;
import org.bouncycastle.asn1.cmp.CertStatus;
import org.bouncycastle.asn1.cmp.CertifiedKeyPair;
import org.bouncycastle.asn1.cmp.ErrorMsgContent;
import org.bouncycastle.asn1.cmp.GenMsgContent;
import org.bouncycastle.asn1.cmp.GenRepContent;
import org.bouncycastle.asn1.cmp.InfoTypeAndValue;
import org.bouncycastle.asn1.cmp.PBMParameter;
import org.bouncycastle.asn1.cmp.PKIBody;
import org.bouncycastle.asn1.cmp.PKIConfirmContent;
import org.bouncycastle.asn1.cmp.PKIFailureInfo;
import org.bouncycastle.asn1.cmp.PKIFreeText;
import org.bouncycastle.asn1.cmp.PKIMessage;
import org.bouncycastle.asn1.cmp.PKIStatus;
import org.bouncycastle.asn1.cmp.PKIStatusInfo;
import org.bouncycastle.asn1.cmp.RevDetails;
import org.bouncycastle.asn1.cmp.RevRepContentBuilder;
import org.bouncycastle.asn1.cmp.RevReqContent;
import org.bouncycastle.asn1.crmf.CertId;
import org.bouncycastle.asn1.crmf.CertReqMessages;
import org.bouncycastle.asn1.crmf.CertReqMsg;
import org.bouncycastle.asn1.crmf.CertTemplateBuilder;
import org.bouncycastle.asn1.crmf.EncryptedValue;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.BasicConstraints;
import org.bouncycastle.asn1.x509.CRLReason;
import org.bouncycastle.asn1.x509.Extension;
import org.bouncycastle.asn1.x509.Extensions;
import org.bouncycastle.asn1.x509.GeneralName;
import org.bouncycastle.asn1.x509.KeyUsage;
import org.bouncycastle.asn1.x509.SubjectPublicKeyInfo;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.X509v3CertificateBuilder;
import org.bouncycastle.cert.cmp.GeneralPKIMessage;
import org.bouncycastle.cert.cmp.ProtectedPKIMessage;
import org.bouncycastle.cert.cmp.ProtectedPKIMessageBuilder;
import org.bouncycastle.cert.crmf.CertificateRequestMessage;
import org.bouncycastle.cert.crmf.CertificateRequestMessageBuilder;
import org.bouncycastle.cert.crmf.EncryptedValueBuilder;
import org.bouncycastle.cert.crmf.PKMACBuilder;
import org.bouncycastle.cert.crmf.RegTokenControl;
import org.bouncycastle.cert.crmf.jcajce.JceCRMFEncryptorBuilder;
import org.bouncycastle.cert.crmf.jcajce.JcePKMACValuesCalculator;
import org.bouncycastle.cert.jcajce.JcaX509ExtensionUtils;
import org.bouncycastle.cert.jcajce.JcaX509v3CertificateBuilder;
import org.bouncycastle.cms.CMSAlgorithm;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.operator.ContentVerifierProvider;
import org.bouncycastle.operator.MacCalculator;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaContentVerifierProviderBuilder;
import org.bouncycastle.operator.jcajce.JceAsymmetricKeyWrapper;

public final class CmpPeer {
    static final String BC = "BC";
    static final String SECRET = "cmp-shared-secret";
    static final byte[] REFERENCE = "ref-1234".getBytes(StandardCharsets.US_ASCII);
    // The PBM parameters of the messages made here: 16-byte salt, SHA-256,
    // 500 iterations, HMAC-SHA1.
    static final byte[] SALT = hex("000102030405060708090a0b0c0d0e0f");
    static final ASN1ObjectIdentifier SHA1 = new ASN1ObjectIdentifier("1.3.14.3.2.26");
    static final ASN1ObjectIdentifier SHA256 = new ASN1ObjectIdentifier("2.16.840.1.101.3.4.2.1");
    static final ASN1ObjectIdentifier SHA512 = new ASN1ObjectIdentifier("2.16.840.1.101.3.4.2.3");
    static final ASN1ObjectIdentifier HMAC_SHA1 = new ASN1ObjectIdentifier("1.3.6.1.5.5.8.1.2");
    static final ASN1ObjectIdentifier HMAC_SHA256 = new ASN1ObjectIdentifier("1.2.840.113549.2.9");
    static final ASN1ObjectIdentifier HMAC_SHA512 = new ASN1ObjectIdentifier("1.2.840.113549.2.11");
    static final String IT = "1.3.6.1.5.5.7.4.";

    static File dir;
    static SecureRandom random = new SecureRandom();
    static X509CertificateHolder ca, server, client, newCert;
    static KeyPair caKeys, serverKeys, clientKeys, newKeys;
    // Fixed header values: messages of one transaction, made at one time.
    static final Date TIME = new Date(1700000000000L);
    static final byte[] TID = hex("7a6d656c2d636d702d7472616e736163");
    static final byte[] NONCE_C = hex("c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1");
    static final byte[] NONCE_S = hex("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e");

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        dir = new File(args[1]);
        if (args[0].equals("make")) {
            makePki();
            makeMessages();
            makePbmTable();
        } else if (args[0].equals("client")) {
            loadPki();
            clientKeys = loadPair("client.der", "client.p8", "EC");
            newKeys = loadPair("newcert.der", "newkey.p8", "EC");
            System.out.println(clientRun(Integer.parseInt(args[2]), args[3].equals("sig")));
        } else if (args[0].equals("serve")) {
            loadPki();
            serve(Integer.parseInt(args[2]), Integer.parseInt(args[3]));
        } else {
            loadPki();
            verifyOurs();
        }
    }

    static byte[] hex(String s) {
        byte[] b = new byte[s.length() / 2];
        for (int i = 0; i < b.length; i++)
            b[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return b;
    }

    static String hexOf(byte[] b) {
        StringBuilder sb = new StringBuilder();
        for (byte x : b)
            sb.append(String.format("%02x", x & 0xff));
        return sb.toString();
    }

    static void write(String name, byte[] data) throws Exception {
        try (OutputStream o = new FileOutputStream(new File(dir, name))) {
            o.write(data);
        }
    }

    static byte[] read(String name) throws Exception { return Files.readAllBytes(new File(dir, name).toPath()); }

    static KeyPair rsa() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("RSA", BC);
        g.initialize(2048, random);
        return g.generateKeyPair();
    }

    static KeyPair p256() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", BC);
        g.initialize(new ECGenParameterSpec("P-256"), random);
        return g.generateKeyPair();
    }

    static X509CertificateHolder certify(X500Name subject, PublicKey key, X500Name issuer, KeyPair issuerKeys,
                                         boolean isCa, long serial) throws Exception {
        Date from = new Date(1690000000000L);
        Date to = new Date(2000000000000L);
        X509v3CertificateBuilder b =
            new JcaX509v3CertificateBuilder(issuer, BigInteger.valueOf(serial), from, to, subject, key);
        JcaX509ExtensionUtils u = new JcaX509ExtensionUtils();
        b.addExtension(Extension.basicConstraints, true, new BasicConstraints(isCa));
        b.addExtension(Extension.subjectKeyIdentifier, false, u.createSubjectKeyIdentifier(key));
        if (!isCa)
            b.addExtension(Extension.authorityKeyIdentifier, false,
                           u.createAuthorityKeyIdentifier(issuerKeys.getPublic()));
        b.addExtension(Extension.keyUsage, true,
                       new KeyUsage(isCa ? KeyUsage.keyCertSign | KeyUsage.cRLSign
                                         : KeyUsage.digitalSignature | KeyUsage.keyEncipherment));
        ContentSigner s = new JcaContentSignerBuilder("SHA256withRSA").setProvider(BC).build(issuerKeys.getPrivate());
        return b.build(s);
    }

    static void makePki() throws Exception {
        caKeys = rsa();
        serverKeys = rsa();
        clientKeys = p256();
        newKeys = p256();
        X500Name caName = new X500Name("CN=Tamzel Test CA,O=Tamzel");
        ca = certify(caName, caKeys.getPublic(), caName, caKeys, true, 1);
        server = certify(new X500Name("CN=Tamzel CMP Server,O=Tamzel"), serverKeys.getPublic(), caName, caKeys,
                         false, 2);
        client = certify(new X500Name("CN=Tamzel CMP Client,O=Tamzel"), clientKeys.getPublic(), caName, caKeys,
                         false, 3);
        newCert = certify(new X500Name("CN=Tamzel New Entity,O=Tamzel"), newKeys.getPublic(), caName, caKeys,
                          false, 4);
        write("ca.der", ca.getEncoded());
        write("server.der", server.getEncoded());
        write("client.der", client.getEncoded());
        write("newcert.der", newCert.getEncoded());
        write("server.p8", serverKeys.getPrivate().getEncoded());
        write("client.p8", clientKeys.getPrivate().getEncoded());
        write("newkey.p8", newKeys.getPrivate().getEncoded());
    }

    static KeyPair loadPair(String cert, String key, String alg) throws Exception {
        X509CertificateHolder h = new X509CertificateHolder(read(cert));
        PublicKey pub = KeyFactory.getInstance(alg, BC)
                            .generatePublic(new java.security.spec.X509EncodedKeySpec(
                                h.getSubjectPublicKeyInfo().getEncoded()));
        PrivateKey priv = KeyFactory.getInstance(alg, BC).generatePrivate(new PKCS8EncodedKeySpec(read(key)));
        return new KeyPair(pub, priv);
    }

    static void loadPki() throws Exception {
        ca = new X509CertificateHolder(read("ca.der"));
        server = new X509CertificateHolder(read("server.der"));
        client = new X509CertificateHolder(read("client.der"));
        newCert = new X509CertificateHolder(read("newcert.der"));
        serverKeys = loadPair("server.der", "server.p8", "RSA");
    }

    static MacCalculator pbm(PBMParameter p) throws Exception {
        return new PKMACBuilder(new JcePKMACValuesCalculator().setProvider(BC)).setParameters(p)
            .build(SECRET.toCharArray());
    }

    static PBMParameter defaultPbm() {
        return new PBMParameter(SALT, new AlgorithmIdentifier(SHA256), 500, new AlgorithmIdentifier(HMAC_SHA1));
    }

    static PKIStatusInfo accepted() { return new PKIStatusInfo(PKIStatus.granted); }

    // One message of a transaction between client and server, in both
    // protections: <name>_pbm.der and <name>_sig.der.
    static void message(String name, boolean fromServer, PKIBody body, InfoTypeAndValue generalInfo)
        throws Exception {
        for (String prot : new String[] {"pbm", "sig"}) {
            X509CertificateHolder me = fromServer ? server : client;
            X509CertificateHolder peer = fromServer ? client : server;
            ProtectedPKIMessageBuilder b =
                new ProtectedPKIMessageBuilder(new GeneralName(me.getSubject()), new GeneralName(peer.getSubject()));
            b.setMessageTime(TIME).setTransactionID(TID).setSenderNonce(fromServer ? NONCE_S : NONCE_C);
            if (fromServer)
                b.setRecipNonce(NONCE_C);
            if (generalInfo != null)
                b.addGeneralInfo(generalInfo);
            b.setFreeText(new PKIFreeText("made by BouncyCastle"));
            b.setBody(body);
            ProtectedPKIMessage m;
            if (prot.equals("pbm")) {
                b.setSenderKID(REFERENCE);
                m = b.build(pbm(defaultPbm()));
            } else {
                b.setSenderKID(me.getExtension(Extension.subjectKeyIdentifier) != null
                                   ? org.bouncycastle.asn1.x509.SubjectKeyIdentifier
                                         .getInstance(me.getExtension(Extension.subjectKeyIdentifier)
                                                          .getParsedValue())
                                         .getKeyIdentifier()
                                   : REFERENCE);
                b.addCMPCertificate(me);
                b.addCMPCertificate(ca);
                String alg = fromServer ? "SHA256withRSA" : "SHA256withECDSA";
                m = b.build(new JcaContentSignerBuilder(alg).setProvider(BC).build(
                    fromServer ? serverKeys.getPrivate() : clientKeys.getPrivate()));
            }
            write(name + "_" + prot + ".der", m.toASN1Structure().getEncoded("DER"));
        }
    }

    static CertReqMessages request(boolean raVerified) throws Exception {
        CertificateRequestMessageBuilder crb = new CertificateRequestMessageBuilder(BigInteger.ZERO);
        crb.setSubject(newCert.getSubject());
        crb.setPublicKey(SubjectPublicKeyInfo.getInstance(newKeys.getPublic().getEncoded()));
        crb.addControl(new RegTokenControl("one-time-token"));
        if (raVerified)
            crb.setProofOfPossessionRaVerified();
        else
            crb.setProofOfPossessionSigningKeySigner(
                new JcaContentSignerBuilder("SHA256withECDSA").setProvider(BC).build(newKeys.getPrivate()));
        CertificateRequestMessage crm = crb.build();
        return new CertReqMessages(crm.toASN1Structure());
    }

    static CertRepMessage certRep(CertOrEncCert coe) {
        CertResponse r = new CertResponse(new ASN1Integer(0), accepted(), new CertifiedKeyPair(coe), null);
        return new CertRepMessage(new CMPCertificate[] {new CMPCertificate(ca.toASN1Structure())},
                                  new CertResponse[] {r});
    }

    static void makeMessages() throws Exception {
        InfoTypeAndValue implicitConfirm = new InfoTypeAndValue(new ASN1ObjectIdentifier(IT + "13"), DERNull.INSTANCE);
        message("ir", false, new PKIBody(PKIBody.TYPE_INIT_REQ, request(false)), implicitConfirm);
        message("cr", false, new PKIBody(PKIBody.TYPE_CERT_REQ, request(true)), null);
        CMPCertificate issued = new CMPCertificate(newCert.toASN1Structure());
        message("ip", true, new PKIBody(PKIBody.TYPE_INIT_REP, certRep(new CertOrEncCert(issued))), null);

        byte[] hash = MessageDigest.getInstance("SHA-256").digest(newCert.getEncoded());
        CertStatus cs = new CertStatus(hash, BigInteger.ZERO, accepted());
        message("certConf", false,
                new PKIBody(PKIBody.TYPE_CERT_CONFIRM, CertConfirmContent.getInstance(new DERSequence(cs))), null);
        message("pkiConf", true, new PKIBody(PKIBody.TYPE_CONFIRM, new PKIConfirmContent()), null);

        Extensions reason = new Extensions(new Extension(Extension.reasonCode, false,
                                                         new DEROctetString(CRLReason.lookup(CRLReason.keyCompromise))));
        RevDetails rd = new RevDetails(new CertTemplateBuilder()
                                           .setIssuer(newCert.getIssuer())
                                           .setSerialNumber(new ASN1Integer(newCert.getSerialNumber()))
                                           .build(),
                                       reason);
        message("rr", false, new PKIBody(PKIBody.TYPE_REVOCATION_REQ, new RevReqContent(rd)), null);
        message("rp", true,
                new PKIBody(PKIBody.TYPE_REVOCATION_REP,
                            new RevRepContentBuilder()
                                .add(accepted(), new CertId(new GeneralName(newCert.getIssuer()),
                                                            newCert.getSerialNumber()))
                                .build()),
                null);

        InfoTypeAndValue[] query = {new InfoTypeAndValue(new ASN1ObjectIdentifier(IT + "2")),
                                    new InfoTypeAndValue(new ASN1ObjectIdentifier(IT + "16"),
                                                         new DERSequence(new DERUTF8String("en")))};
        message("genm", false, new PKIBody(PKIBody.TYPE_GEN_MSG, new GenMsgContent(query)), null);
        ASN1EncodableVector algs = new ASN1EncodableVector();
        algs.add(new AlgorithmIdentifier(new ASN1ObjectIdentifier("1.2.840.10045.2.1"),
                                         new ASN1ObjectIdentifier("1.2.840.10045.3.1.7")));
        algs.add(new AlgorithmIdentifier(new ASN1ObjectIdentifier("1.2.840.113549.1.1.1"), DERNull.INSTANCE));
        InfoTypeAndValue[] answer = {new InfoTypeAndValue(new ASN1ObjectIdentifier(IT + "2"), new DERSequence(algs)),
                                     new InfoTypeAndValue(new ASN1ObjectIdentifier("1.3.6.1.4.1.99999.1"),
                                                          new DERUTF8String("private value"))};
        message("genp", true, new PKIBody(PKIBody.TYPE_GEN_REP, new GenRepContent(answer)), null);

        PKIStatusInfo rejected = new PKIStatusInfo(PKIStatus.rejection, new PKIFreeText("request refused"),
                                                   new PKIFailureInfo(PKIFailureInfo.badRequest | PKIFailureInfo.badPOP));
        message("error", true,
                new PKIBody(PKIBody.TYPE_ERROR,
                            new ErrorMsgContent(rejected, new ASN1Integer(7), new PKIFreeText("see the log"))),
                null);

        // Requests alone: a signature over the request, and one over the
        // signing-key input of a request without subject.
        CertificateRequestMessageBuilder noSubject = new CertificateRequestMessageBuilder(BigInteger.ONE);
        noSubject.setPublicKey(SubjectPublicKeyInfo.getInstance(newKeys.getPublic().getEncoded()));
        noSubject.setAuthInfoSender(client.getSubject());
        noSubject.setProofOfPossessionSigningKeySigner(
            new JcaContentSignerBuilder("SHA256withECDSA").setProvider(BC).build(newKeys.getPrivate()));
        CertReqMsg[] both = {request(false).toCertReqMsgArray()[0], noSubject.build().toASN1Structure()};
        write("certreqmsgs.der", new CertReqMessages(both).getEncoded("DER"));

        // The certificate returned encrypted for the server's RSA key, alone
        // and in an initialization response.
        EncryptedValue ev = new EncryptedValueBuilder(
            new JceAsymmetricKeyWrapper(serverKeys.getPublic()).setProvider(BC),
            new JceCRMFEncryptorBuilder(CMSAlgorithm.AES128_CBC).setProvider(BC).build())
                                .build(newCert);
        write("encvalue.der", ev.getEncoded("DER"));
        message("ipenc", true, new PKIBody(PKIBody.TYPE_INIT_REP, certRep(new CertOrEncCert(ev))), null);
    }

    // The MAC of RFC 4211 4.4 over a message for several parameter sets,
    // the iteration counts at and beyond 100 and 100000 among them.
    static void makePbmTable() throws Exception {
        Object[][] rows = {
            {SHA256, 500, HMAC_SHA1, SECRET, "default parameters"},
            {SHA1, 100, HMAC_SHA1, SECRET, "smallest count"},
            {SHA256, 100000, HMAC_SHA256, SECRET, "largest count"},
            {SHA512, 1000, HMAC_SHA512, "another secret", "wide digests"},
            {SHA256, 100, HMAC_SHA256, "", "empty secret"},
            {SHA256, 99, HMAC_SHA1, SECRET, "one below the smallest"},
            {SHA256, 100001, HMAC_SHA1, SECRET, "one above the largest"},
        };
        try (PrintWriter w = new PrintWriter(new File(dir, "pbm.txt"), "US-ASCII")) {
            w.println("# Password-based MACs (RFC 4211 4.4) computed by BouncyCastle " +
                      "(PKMACBuilder, JcePKMACValuesCalculator)");
            w.println("# over MESSAGE with SECRET (UTF-8) and the parameters given; made by tests/cmp/bc/CmpPeer.java");
            int n = 0;
            for (Object[] r : rows) {
                byte[] salt = new byte[16];
                random.nextBytes(salt);
                PBMParameter p = new PBMParameter(salt, new AlgorithmIdentifier((ASN1ObjectIdentifier) r[0]),
                                                  (Integer) r[1], new AlgorithmIdentifier((ASN1ObjectIdentifier) r[2]));
                MacCalculator mc = new PKMACBuilder(new JcePKMACValuesCalculator().setProvider(BC))
                                       .setParameters(p)
                                       .build(((String) r[3]).toCharArray());
                byte[] msg = ("message number " + n++).getBytes(StandardCharsets.US_ASCII);
                mc.getOutputStream().write(msg);
                mc.getOutputStream().close();
                w.println();
                w.println("# " + r[4]);
                w.println("OWF = " + r[0]);
                w.println("ITERATIONS = " + r[1]);
                w.println("MAC_ALG = " + r[2]);
                w.println("SALT = " + hexOf(salt));
                w.println("SECRET = " + hexOf(((String) r[3]).getBytes(StandardCharsets.UTF_8)));
                w.println("MESSAGE = " + hexOf(msg));
                w.println("PARAMETERS = " + hexOf(p.getEncoded("DER")));
                w.println("MAC = " + hexOf(mc.getMac()));
            }
        }
    }

    // Verdicts on the messages this library made: the protection (MAC with
    // the shared secret, or signature with the server's certificate), the
    // body as BouncyCastle reads it, and for requests the proof of
    // possession.
    static void verifyOurs() throws Exception {
        File ours = new File(dir, "ours");
        String[] names = ours.list((d, n) -> n.endsWith(".der"));
        Arrays.sort(names);
        try (PrintWriter w = new PrintWriter(new File(ours, "verdicts.txt"), "US-ASCII")) {
            w.println("# BouncyCastle's verdicts on the messages in this folder (tests/cmp/bc/CmpPeer.java verify)");
            for (String n : names) {
                String verdict;
                try {
                    verdict = judge(Files.readAllBytes(new File(ours, n).toPath()));
                } catch (Exception e) {
                    verdict = "exception " + e.getClass().getSimpleName();
                }
                w.println(n + " " + verdict);
            }
        }
    }

    static String judge(byte[] der) throws Exception {
        PKIMessage pm = PKIMessage.getInstance(der);
        if (!Arrays.equals(pm.getEncoded("DER"), der))
            return "not-der";
        ProtectedPKIMessage m = new ProtectedPKIMessage(new GeneralPKIMessage(pm));
        boolean ok;
        String kind;
        if (m.hasPasswordBasedMacProtection()) {
            kind = "pbm";
            ok = m.verify(new PKMACBuilder(new JcePKMACValuesCalculator().setProvider(BC)), SECRET.toCharArray());
        } else {
            kind = "sig";
            ContentVerifierProvider v = new JcaContentVerifierProviderBuilder().setProvider(BC).build(server);
            ok = m.verify(v);
        }
        StringBuilder sb = new StringBuilder(kind + "=" + (ok ? "ok" : "bad"));
        PKIBody body = m.getBody();
        sb.append(" body=").append(body.getType());
        if (body.getType() == PKIBody.TYPE_INIT_REQ || body.getType() == PKIBody.TYPE_CERT_REQ) {
            CertReqMsg[] reqs = CertReqMessages.getInstance(body.getContent()).toCertReqMsgArray();
            CertificateRequestMessage crm = new CertificateRequestMessage(reqs[0]);
            if (crm.getProofOfPossessionType() == CertificateRequestMessage.popSigningKey) {
                ContentVerifierProvider v =
                    new JcaContentVerifierProviderBuilder().setProvider(BC).build(crm.getCertTemplate().getPublicKey());
                sb.append(" popo=").append(crm.isValidSigningKeyPOP(v) ? "ok" : "bad");
            } else {
                sb.append(" popo=").append(crm.getProofOfPossessionType());
            }
        }
        return sb.toString();
    }
    // The responder of "serve": each request's protection is checked (the
    // shared secret, or the client's certificate), its transaction id and
    // nonce answered, and the answer protected the same way.
    static void serve(int port, int count) throws Exception {
        com.sun.net.httpserver.HttpServer hs = com.sun.net.httpserver.HttpServer.create(
            new java.net.InetSocketAddress(java.net.InetAddress.getLoopbackAddress(), port), 4);
        java.util.concurrent.CountDownLatch done = new java.util.concurrent.CountDownLatch(count);
        hs.createContext("/", ex -> {
            try {
                byte[] out = respond(ex.getRequestBody().readAllBytes());
                ex.getResponseHeaders().set("Content-Type", "application/pkixcmp");
                ex.sendResponseHeaders(200, out.length);
                ex.getResponseBody().write(out);
            } catch (Exception e) {
                System.err.println("refused: " + e);
                ex.sendResponseHeaders(500, -1);
            } finally {
                ex.close();
                done.countDown();
            }
        });
        hs.start();
        done.await(20, java.util.concurrent.TimeUnit.SECONDS);
        hs.stop(0);
    }

    static byte[] respond(byte[] der) throws Exception {
        PKIMessage pm = PKIMessage.getInstance(der);
        ProtectedPKIMessage req = new ProtectedPKIMessage(new GeneralPKIMessage(pm));
        boolean mac = req.hasPasswordBasedMacProtection();
        boolean ok = mac ? req.verify(new PKMACBuilder(new JcePKMACValuesCalculator().setProvider(BC)),
                                      SECRET.toCharArray())
                         : req.verify(new JcaContentVerifierProviderBuilder().setProvider(BC).build(client));
        if (!ok)
            throw new Exception("bad protection");
        org.bouncycastle.asn1.cmp.PKIHeader h = pm.getHeader();
        PKIBody body;
        switch (pm.getBody().getType()) {
        case PKIBody.TYPE_INIT_REQ: {
            CertReqMsg[] reqs = CertReqMessages.getInstance(pm.getBody().getContent()).toCertReqMsgArray();
            CertificateRequestMessage crm = new CertificateRequestMessage(reqs[0]);
            ContentVerifierProvider v = new JcaContentVerifierProviderBuilder().setProvider(BC).build(
                crm.getCertTemplate().getPublicKey());
            if (!crm.isValidSigningKeyPOP(v))
                throw new Exception("bad proof of possession");
            body = new PKIBody(PKIBody.TYPE_INIT_REP,
                               certRep(new CertOrEncCert(new CMPCertificate(newCert.toASN1Structure()))));
            break;
        }
        case PKIBody.TYPE_CERT_CONFIRM:
            body = new PKIBody(PKIBody.TYPE_CONFIRM, new PKIConfirmContent());
            break;
        case PKIBody.TYPE_REVOCATION_REQ:
            body = new PKIBody(PKIBody.TYPE_REVOCATION_REP, new RevRepContentBuilder().add(accepted()).build());
            break;
        case PKIBody.TYPE_GEN_MSG:
            body = new PKIBody(PKIBody.TYPE_GEN_REP,
                               new GenRepContent(GenMsgContent.getInstance(pm.getBody().getContent())
                                                     .toInfoTypeAndValueArray()));
            break;
        default:
            throw new Exception("unexpected body " + pm.getBody().getType());
        }
        byte[] nonce = new byte[16];
        random.nextBytes(nonce);
        ProtectedPKIMessageBuilder b =
            new ProtectedPKIMessageBuilder(new GeneralName(server.getSubject()), h.getSender());
        b.setMessageTime(new Date()).setTransactionID(h.getTransactionID().getOctets()).setSenderNonce(nonce)
            .setRecipNonce(h.getSenderNonce().getOctets());
        b.setBody(body);
        ProtectedPKIMessage m;
        if (mac) {
            byte[] salt = new byte[16];
            random.nextBytes(salt);
            b.setSenderKID(REFERENCE);
            m = b.build(pbm(new PBMParameter(salt, new AlgorithmIdentifier(SHA256), 500,
                                             new AlgorithmIdentifier(HMAC_SHA1))));
        } else {
            b.setSenderKID(org.bouncycastle.asn1.x509.SubjectKeyIdentifier
                               .getInstance(server.getExtension(Extension.subjectKeyIdentifier).getParsedValue())
                               .getKeyIdentifier());
            b.addCMPCertificate(server);
            m = b.build(new JcaContentSignerBuilder("SHA256withRSA").setProvider(BC).build(serverKeys.getPrivate()));
        }
        return m.toASN1Structure().getEncoded("DER");
    }
    // The client of "client": one transaction after the other, each answer
    // checked for its protection, transaction id, nonce and body.
    static String clientRun(int port, boolean sig) throws Exception {
        byte[] hash = MessageDigest.getInstance("SHA-256").digest(newCert.getEncoded());
        CertStatus cs = new CertStatus(hash, BigInteger.ZERO, accepted());
        RevDetails rd = new RevDetails(new CertTemplateBuilder()
                                           .setIssuer(newCert.getIssuer())
                                           .setSerialNumber(new ASN1Integer(newCert.getSerialNumber()))
                                           .build());
        InfoTypeAndValue[] query = {new InfoTypeAndValue(new ASN1ObjectIdentifier(IT + "2"))};
        byte[] tid = new byte[16];
        random.nextBytes(tid);
        PKIMessage ip = exchange(port, sig, tid, null, new PKIBody(PKIBody.TYPE_INIT_REQ, request(false)));
        CertRepMessage rep = CertRepMessage.getInstance(ip.getBody().getContent());
        CertResponse r = rep.getResponse()[0];
        if (r.getStatus().getStatus().intValue() != 0)
            return "ip status " + r.getStatus().getStatus();
        byte[] got = r.getCertifiedKeyPair().getCertOrEncCert().getCertificate().getEncoded();
        if (!Arrays.equals(got, newCert.getEncoded()))
            return "ip carries another certificate";
        exchange(port, sig, tid, ip.getHeader().getSenderNonce().getOctets(), new PKIBody(PKIBody.TYPE_CERT_CONFIRM,
                                             CertConfirmContent.getInstance(new DERSequence(cs))));
        random.nextBytes(tid);
        exchange(port, sig, tid, null, new PKIBody(PKIBody.TYPE_REVOCATION_REQ, new RevReqContent(rd)));
        random.nextBytes(tid);
        PKIMessage genp = exchange(port, sig, tid, null, new PKIBody(PKIBody.TYPE_GEN_MSG, new GenMsgContent(query)));
        if (GenRepContent.getInstance(genp.getBody().getContent()).toInfoTypeAndValueArray().length != 1)
            return "genp without the answer";
        return "client ok";
    }

    static int expectedAnswer(int type) {
        switch (type) {
        case PKIBody.TYPE_INIT_REQ:
            return PKIBody.TYPE_INIT_REP;
        case PKIBody.TYPE_REVOCATION_REQ:
            return PKIBody.TYPE_REVOCATION_REP;
        case PKIBody.TYPE_GEN_MSG:
            return PKIBody.TYPE_GEN_REP;
        default:
            return PKIBody.TYPE_CONFIRM;
        }
    }

    static PKIMessage exchange(int port, boolean sig, byte[] tid, byte[] recipNonce, PKIBody body) throws Exception {
        byte[] nonce = new byte[16];
        random.nextBytes(nonce);
        ProtectedPKIMessageBuilder b =
            new ProtectedPKIMessageBuilder(new GeneralName(client.getSubject()), new GeneralName(server.getSubject()));
        b.setMessageTime(new Date()).setTransactionID(tid).setSenderNonce(nonce).setBody(body);
        if (recipNonce != null)
            b.setRecipNonce(recipNonce);
        ProtectedPKIMessage m;
        if (sig) {
            b.setSenderKID(org.bouncycastle.asn1.x509.SubjectKeyIdentifier
                               .getInstance(client.getExtension(Extension.subjectKeyIdentifier).getParsedValue())
                               .getKeyIdentifier());
            b.addCMPCertificate(client);
            m = b.build(new JcaContentSignerBuilder("SHA256withECDSA").setProvider(BC).build(clientKeys.getPrivate()));
        } else {
            byte[] salt = new byte[16];
            random.nextBytes(salt);
            b.setSenderKID(REFERENCE);
            m = b.build(pbm(new PBMParameter(salt, new AlgorithmIdentifier(SHA256), 500,
                                             new AlgorithmIdentifier(HMAC_SHA1))));
        }
        java.net.HttpURLConnection c =
            (java.net.HttpURLConnection) new java.net.URL("http://127.0.0.1:" + port + "/").openConnection();
        c.setConnectTimeout(10000);
        c.setReadTimeout(10000);
        c.setDoOutput(true);
        c.setRequestMethod("POST");
        c.setRequestProperty("Content-Type", "application/pkixcmp");
        c.getOutputStream().write(m.toASN1Structure().getEncoded("DER"));
        if (c.getResponseCode() != 200)
            throw new Exception("HTTP " + c.getResponseCode());
        PKIMessage pm = PKIMessage.getInstance(c.getInputStream().readAllBytes());
        c.disconnect();
        ProtectedPKIMessage rsp = new ProtectedPKIMessage(new GeneralPKIMessage(pm));
        boolean ok = sig ? rsp.verify(new JcaContentVerifierProviderBuilder().setProvider(BC).build(server))
                         : rsp.hasPasswordBasedMacProtection()
                               && rsp.verify(new PKMACBuilder(new JcePKMACValuesCalculator().setProvider(BC)),
                                             SECRET.toCharArray());
        if (!ok)
            throw new Exception("bad protection of the answer to " + body.getType());
        org.bouncycastle.asn1.cmp.PKIHeader h = pm.getHeader();
        if (!Arrays.equals(h.getTransactionID().getOctets(), tid) || !Arrays.equals(h.getRecipNonce().getOctets(), nonce))
            throw new Exception("answer to " + body.getType() + " is not for this request");
        if (pm.getBody().getType() != expectedAnswer(body.getType()))
            throw new Exception("answer body " + pm.getBody().getType() + " to " + body.getType());
        return pm;
    }
}
