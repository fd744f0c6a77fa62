# Sourced by the fetch benchmarks: make_throwaway_ca DIR writes ca.pem (a CA trusted by nobody
# but the measured programs) and server.pem / server.key for localhost and 127.0.0.1 into DIR,
# valid two days; openssl's chatter goes to DIR/openssl.log.
make_throwaway_ca() {
  (
    cd "$1"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out ca.key
    openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Quelmo bench CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out server.key
    openssl req -new -key server.key -subj "/CN=localhost" -out server.csr
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile ext.cnf -out server.pem
  ) > "$1/openssl.log" 2>&1
}
