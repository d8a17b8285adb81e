// The BouncyCastle side of the CMS key-agreement rows of
// tests/cms/enveloped_peer_test.cc (Debian's libbcprov-java and
// libbcpkix-java under a headless JRE):
//   decrypt <key.pk8> <cert.der> <in.der> <out>  opens an enveloped message
//       for the certificate's key-agreement recipient with the PKCS#8 key;
//   encrypt <cert.der> <scheme> <wrap> <content> <out>  envelopes the content
//       under AES-CBC of the wrap's size for the certificate, ECDH with the
//       scheme (sha1, sha256, cofactor-sha384) and an originator key made
//       for the message.
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.Security;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;

import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.cms.CMSAlgorithm;
import org.bouncycastle.cms.CMSEnvelopedData;
import org.bouncycastle.cms.CMSEnvelopedDataGenerator;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.KeyAgreeRecipientId;
import org.bouncycastle.cms.RecipientInformation;
import org.bouncycastle.cms.jcajce.JceCMSContentEncryptorBuilder;
import org.bouncycastle.cms.jcajce.JceKeyAgreeEnvelopedRecipient;
import org.bouncycastle.cms.jcajce.JceKeyAgreeRecipientInfoGenerator;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

public class CmsPeer {
    static X509Certificate cert(String path) throws Exception {
        CertificateFactory f = CertificateFactory.getInstance("X.509");
        return (X509Certificate) f.generateCertificate(new ByteArrayInputStream(Files.readAllBytes(Paths.get(path))));
    }

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        if (args[0].equals("decrypt")) {
            PrivateKey key = KeyFactory.getInstance("EC", "BC")
                                 .generatePrivate(new PKCS8EncodedKeySpec(Files.readAllBytes(Paths.get(args[1]))));
            X509Certificate c = cert(args[2]);
            CMSEnvelopedData env = new CMSEnvelopedData(Files.readAllBytes(Paths.get(args[3])));
            RecipientInformation ri = env.getRecipientInfos().get(
                new KeyAgreeRecipientId(X500Name.getInstance(c.getIssuerX500Principal().getEncoded()),
                                        c.getSerialNumber()));
            if (ri == null) throw new IllegalStateException("no recipient for the certificate");
            byte[] content = ri.getContent(new JceKeyAgreeEnvelopedRecipient(key).setProvider("BC"));
            Files.write(Paths.get(args[4]), content);
        } else if (args[0].equals("encrypt")) {
            X509Certificate c = cert(args[1]);
            ASN1ObjectIdentifier scheme = args[2].equals("sha1")     ? CMSAlgorithm.ECDH_SHA1KDF
                                          : args[2].equals("sha256") ? CMSAlgorithm.ECDH_SHA256KDF
                                                                     : CMSAlgorithm.ECCDH_SHA384KDF;
            int bits = Integer.parseInt(args[3]);
            ASN1ObjectIdentifier wrap = bits == 128 ? CMSAlgorithm.AES128_WRAP
                                        : bits == 192 ? CMSAlgorithm.AES192_WRAP
                                                      : CMSAlgorithm.AES256_WRAP;
            ASN1ObjectIdentifier cbc = bits == 128 ? CMSAlgorithm.AES128_CBC
                                       : bits == 192 ? CMSAlgorithm.AES192_CBC
                                                     : CMSAlgorithm.AES256_CBC;
            KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "BC");
            g.initialize(new ECGenParameterSpec("P-256"));
            KeyPair originator = g.generateKeyPair();
            CMSEnvelopedDataGenerator gen = new CMSEnvelopedDataGenerator();
            gen.addRecipientInfoGenerator(
                new JceKeyAgreeRecipientInfoGenerator(scheme, originator.getPrivate(), originator.getPublic(), wrap)
                    .addRecipient(c)
                    .setProvider("BC"));
            CMSEnvelopedData env = gen.generate(new CMSProcessableByteArray(Files.readAllBytes(Paths.get(args[4]))),
                                                new JceCMSContentEncryptorBuilder(cbc).setProvider("BC").build());
            Files.write(Paths.get(args[5]), env.getEncoded());
        } else {
            throw new IllegalArgumentException(args[0]);
        }
    }
}
