#!/usr/bin/env bash
# Stops Debian's own nginx, apache2, php8.2-fpm and mariadb services where
# they run, and only those: with systemd through their units, without it the
# process each service's own pidfile names. Vessora's environments run the
# same programs as their users, so no process is picked by program or process
# name, and no init script runs (php8.2-fpm's would wait 30 s on every
# process of its program and then end them all).
set -euo pipefail

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

services=(nginx apache2 php8.2-fpm mariadb)

if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    for unit in "${services[@]}"; do
        if systemctl is-enabled --quiet "$unit" 2>/dev/null || systemctl is-active --quiet "$unit"; then
            as_root systemctl disable --now "$unit" >/dev/null 2>&1 || true
        fi
    done
    exit 0
fi

# The pidfile as the service's init script reads it from its configuration.
pidfile_of() {
    local found=""
    case "$1" in
    nginx)
        found="$(grep -Ev '^\s*#' /etc/nginx/nginx.conf 2>/dev/null |
            awk 'BEGIN { RS="[;{}]" } { if ($1 == "pid") print $2 }' | head -n 1 || true)"
        echo "${found:-/run/nginx.pid}"
        ;;
    apache2)
        if [ -r /etc/apache2/envvars ]; then
            # shellcheck disable=SC2016 # the variable is the sourcing shell's
            found="$(env -u APACHE_CONFDIR sh -c '. /etc/apache2/envvars && echo "$APACHE_PID_FILE"' || true)"
        fi
        echo "${found:-/run/apache2/apache2.pid}"
        ;;
    php8.2-fpm)
        found="$(sed -n 's/^pid[ =]*//p' /etc/php/8.2/fpm/php-fpm.conf 2>/dev/null || true)"
        echo "${found:-/run/php/php8.2-fpm.pid}"
        ;;
    mariadb)
        if [ -x /usr/sbin/mariadbd ]; then
            found="$(/usr/sbin/mariadbd --print-defaults 2>/dev/null | tr ' ' '\n' |
                sed -n 's/^--pid-file=//p' | tail -n 1 || true)"
        fi
        echo "${found:-/run/mysqld/mysqld.pid}"
        ;;
    esac
}

# The name and user the service's main process runs as. They only confirm
# that the pidfile's process is still the service's: a pidfile left behind
# may name a pid that has since gone to another program, and environments
# never run as root or mysql.
identity_of() {
    case "$1" in
    nginx) echo "nginx root" ;;
    apache2) echo "apache2 root" ;;
    php8.2-fpm) echo "php-fpm8.2 root" ;;
    mariadb) echo "mariadbd mysql" ;;
    esac
}

for service in "${services[@]}"; do
    pidfile="$(pidfile_of "$service")"
    [ -s "$pidfile" ] || continue
    read -r name user <<<"$(identity_of "$service")"
    id -u "$user" >/dev/null 2>&1 || continue
    if ! as_root start-stop-daemon --stop --quiet --oknodo --pidfile "$pidfile" --name "$name" \
        --user "$user" --retry=TERM/30/KILL/5; then
        echo "Could not stop Debian's $service service (the process in $pidfile)." >&2
        exit 1
    fi
done
